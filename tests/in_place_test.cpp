// Compile-time checks: what keeps views into the bytes it is given refuses a temporary that owns
// them (a view into it would dangle at the end of the statement), and takes lvalues and views.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/components/forms.h"
#include "platform/components/image_list.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/picture_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class A>
concept ReadsStream = requires(A&& a) {
  ReadComponentStream(std::forward<A>(a));
};
template <class A>
concept ReadsBlock = requires(A&& a) {
  ReadImageListBlock(std::forward<A>(a));
};
template <class A>
concept ReadsPicture = requires(A&& a) {
  ReadPictureData(std::forward<A>(a));
};
template <class A>
concept MakesBinary = requires(A&& a) {
  Binary::InPlace(std::forward<A>(a));
};
template <class A>
concept MakesBitmap = requires(A&& a) {
  Bitmap32::InPlace(1, 1, std::forward<A>(a));
};
template <class A>
concept ListReads = requires(TImageList& list, A&& a) {
  list.ReadData(std::forward<A>(a));
};
template <class A>
concept FormLoads = requires(TForm& form, A&& a) {
  form.Load(std::forward<A>(a));
};

// A is the argument's type: a reference for an lvalue, a plain type for a temporary.
template <class A>
constexpr bool AllTake() {
  return ReadsStream<A> && ReadsBlock<A> && ReadsPicture<A> && MakesBinary<A> && MakesBitmap<A> &&
         ListReads<A> && FormLoads<A>;
}
template <class A>
constexpr bool NoneTakes() {
  return !ReadsStream<A> && !ReadsBlock<A> && !ReadsPicture<A> && !MakesBinary<A> &&
         !MakesBitmap<A> && !ListReads<A> && !FormLoads<A>;
}

static_assert(AllTake<Bytes&>() && AllTake<const Bytes&>() && AllTake<const Binary&>() &&
              AllTake<std::span<const std::uint8_t>>() && AllTake<std::span<std::uint8_t>>());
static_assert(NoneTakes<Bytes>() && NoneTakes<const Bytes>() && NoneTakes<Binary>());

}  // namespace
