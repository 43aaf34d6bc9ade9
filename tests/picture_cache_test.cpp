// The rule by which a window's pictures are released from the window system: a picture goes
// when no cell shows it and nothing but the cache holds its pixels.
#include <gtest/gtest.h>

#include <optional>

#include "platform/canvas.h"
#include "platform/null/null_backend.h"

namespace {

Bitmap32 Plain(std::uint8_t shade) {
  Bitmap32 b(4, 3);
  b.Fill({shade, shade, shade});
  return b;
}

class Pictures : public ::testing::Test {
 protected:
  NullBackend backend;
  std::optional<PictureCache> cache{std::in_place, backend};
  const int cell_a = 0, cell_b = 0;  // only their addresses count
};

TEST_F(Pictures, APictureAListKeepsStaysForTheNextTimeItIsShown) {
  const Bitmap32 kept = Plain(10);  // as the digit strip keeps its digits
  const PictureId id = cache->Show(&cell_a, kept);
  cache->Show(&cell_a, Plain(20));
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 1u);
  EXPECT_EQ(cache->Show(&cell_b, kept), id);
  EXPECT_EQ(backend.pictures_added, 2u) << "sent again";
}

TEST_F(Pictures, APictureOnlyItsCellHeldGoesWhenTheCellShowsAnother) {
  std::optional<Bitmap32> own = Plain(10);
  const PictureId id = cache->Show(&cell_a, *own);
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 1u) << "released while shown";
  own.reset();  // the cell was given a picture of its own and dropped this one
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 1u) << "released before the cell was painted again";
  cache->Show(&cell_a, Plain(20));
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 0u);

  const PictureId other = cache->Show(&cell_b, Plain(30));
  cache->Hide(&cell_b);
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(other), 0u) << "kept for a cell that shows nothing";
}

TEST_F(Pictures, EqualPicturesAreOnePictureHeldWhileEitherIs) {
  std::optional<Bitmap32> first = Plain(10), second = Plain(10);
  const PictureId id = cache->Show(&cell_a, *first);
  EXPECT_EQ(cache->Show(&cell_b, *second), id);
  EXPECT_EQ(backend.pictures_added, 1u);
  cache->Show(&cell_a, Plain(20));
  first.reset();
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 1u) << "released while the other cell shows its equal";
  // The window system draws from the picture it was handed, which the cache still holds.
  EXPECT_EQ(*backend.pictures.at(id), Plain(10));
  cache->Show(&cell_b, Plain(30));
  second.reset();
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 0u);
}

TEST_F(Pictures, EverythingHeldIsReleasedWithTheCache) {
  const Bitmap32 kept = Plain(10);
  cache->Show(&cell_a, kept);
  cache->Show(&cell_b, Plain(20));
  cache.reset();
  EXPECT_TRUE(backend.pictures.empty());
}

}  // namespace
