// The rule by which a window's pictures are released from the window system: a picture goes
// when no cell holds it and no owner keeps it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/components/canvas.h"
#include "platform/null/null_backend.h"

namespace {

Bitmap32 Plain(std::uint8_t shade) {
  Bitmap32 b(4, 3);
  b.Fill({shade, shade, shade});
  return b;
}

// What the window system was handed, as a picture of its own.
Bitmap32 Handed(const NullBackend& backend, PictureId id) {
  const PictureView view = backend.pictures.at(id);
  return Bitmap32(view.Width(), view.Height(), view.Bytes());
}

class Pictures : public ::testing::Test {
 protected:
  NullBackend backend;
  std::optional<PictureCache> cache{std::in_place, backend};
  PictureHold cell_a, cell_b;
};

TEST_F(Pictures, APictureAListKeepsStaysForTheNextTimeItIsShown) {
  std::optional<KeptPicture> kept(Plain(10));  // as the digit strip keeps its digits
  const PictureId id = cache->Show(cell_a, kept->Pixels());
  cache->Show(cell_a, Plain(20));
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 1u);
  EXPECT_EQ(cache->Show(cell_b, kept->Pixels()), id);
  EXPECT_EQ(backend.pictures_added, 2u) << "sent again";

  cell_b.Release();
  kept.reset();
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 0u) << "kept after the list let go";

  // Pixels merely held somewhere else are not kept: only an owner keeps.
  const Bitmap32 elsewhere = Plain(30);
  const PictureId other = cache->Show(cell_a, elsewhere);
  cell_a.Release();
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(other), 0u);
}

// Held while shown, even when nothing else holds its pixels; given back in each of the three
// ways a cell lets go.
TEST_F(Pictures, ACellGivesItsPictureBackWhenItShowsAnotherShowsNothingOrGoes) {
  struct Case {
    const char* name;
    void (*let_go)(PictureCache& cache, std::optional<PictureHold>& cell);
  };
  const Case cases[] = {
      {"shows another", [](PictureCache& cache, auto& cell) { cache.Show(*cell, Plain(20)); }},
      {"shows nothing", [](PictureCache&, auto& cell) { cell->Release(); }},
      {"is destroyed", [](PictureCache&, auto& cell) { cell.reset(); }},
  };
  for (const Case& c : cases) {
    std::optional<PictureHold> cell(std::in_place);
    const PictureId id = cache->Show(*cell, Plain(10));
    cache->ReleaseUnused();
    EXPECT_EQ(backend.pictures.count(id), 1u) << c.name << ": released while shown";
    c.let_go(*cache, cell);
    cache->ReleaseUnused();
    EXPECT_EQ(backend.pictures.count(id), 0u) << c.name;
  }
}

TEST_F(Pictures, EqualPicturesAreOnePictureHeldWhileEitherIsShownOrKept) {
  const Bitmap32 first = Plain(10);
  std::optional<KeptPicture> listed(Plain(10));
  const PictureId id = cache->Show(cell_a, first);
  EXPECT_EQ(cache->Show(cell_b, listed->Pixels()), id);
  EXPECT_EQ(backend.pictures_added, 1u);
  cache->Show(cell_b, Plain(20));
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 1u) << "released while the other cell shows its equal";

  cache->Show(cell_a, Plain(30));
  cache->ReleaseUnused();
  ASSERT_EQ(backend.pictures.count(id), 1u) << "released while a list keeps its equal";
  // The window system draws from the picture it was handed, which the cache still holds.
  EXPECT_EQ(Handed(backend, id), Plain(10));
  listed.reset();
  cache->ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 0u);
}

// A window system may keep what it is handed until the picture is removed; keeping it must
// not keep the picture.
TEST(PicturesHandedOver, AreReleasedWhatEverTheWindowSystemKeeps) {
  struct KeepingBackend : NullBackend {
    PictureId AddPicture(PictureView picture) override {
      kept.push_back(picture);
      return NullBackend::AddPicture(picture);
    }
    std::vector<PictureView> kept;
  } backend;
  PictureCache cache(backend);
  PictureHold cell;
  const PictureId id = cache.Show(cell, Plain(10));
  cache.Show(cell, Plain(20));
  cache.ReleaseUnused();
  EXPECT_EQ(backend.pictures.count(id), 0u);
}

// The cells may outlive the cache: from then on they hold nothing.
TEST_F(Pictures, EverythingHeldIsReleasedWithTheCache) {
  const KeptPicture kept(Plain(10));
  cache->Show(cell_a, kept.Pixels());
  cache->Show(cell_b, Plain(20));
  cache.reset();
  EXPECT_TRUE(backend.pictures.empty());
  cell_a.Release();
}

}  // namespace
