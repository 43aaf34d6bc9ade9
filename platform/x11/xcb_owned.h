// A reply, event or error of XCB's, which the caller must free with free(), held so that it is
// freed however its handling ends.
#pragma once

#include <cstdlib>
#include <memory>

struct FreeXcb {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbOwned = std::unique_ptr<T, FreeXcb>;
