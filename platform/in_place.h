// For functions that keep views into the bytes they are given instead of copying them.
#pragma once

#include <ranges>

// A range that owns its elements (a vector, a string, an owning Binary) passed as a temporary:
// it is gone when the call's full expression ends, and every view kept into it dangles. Such
// functions delete an overload taking one, so that call does not compile. Lvalues and views
// (span, string_view) do not match: what they refer to lives on elsewhere.
template <class R>
concept OwningTemporary = std::ranges::range<R> && !std::ranges::borrowed_range<R>;
