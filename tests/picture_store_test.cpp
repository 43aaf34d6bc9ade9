// The rule by which a window's pictures leave the window system: a picture goes after the paint
// in which its last handle went, whoever held it (a cell showing it, an owner keeping it).
#include "platform/components/picture.h"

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
  const Bitmap32& held = backend.pictures.at(id);
  return Bitmap32(held.Width(), held.Height(), held.Bytes());
}

struct CountingBackend : NullBackend {
  void RemovePicture(PictureId id) override {
    removed.push_back(id);
    NullBackend::RemovePicture(id);
  }
  std::vector<PictureId> removed;
};

class Pictures : public ::testing::Test {
 protected:
  CountingBackend backend;
  std::optional<PictureStore> store{std::in_place, backend};
};

// Held while shown, even when nothing else holds its pixels; given back in each of the ways a
// holder lets go, and removed once, only after the paint.
TEST_F(Pictures, TheLastHandleGoingRemovesThePictureOnceAfterThePaint) {
  struct Case {
    const char* name;
    void (*let_go)(PictureStore& store, std::optional<PictureHandle>& holder);
  };
  const Case cases[] = {
      {"shows another", [](PictureStore& s, auto& holder) { *holder = s.Show(Plain(20)); }},
      {"shows nothing", [](PictureStore&, auto& holder) { *holder = {}; }},
      {"goes", [](PictureStore&, auto& holder) { holder.reset(); }},
  };
  for (const Case& c : cases) {
    backend.removed.clear();
    std::optional<PictureHandle> holder(store->Show(Plain(10)));
    const PictureId id = holder->Id();
    store->RemoveUnheld();
    EXPECT_EQ(backend.pictures.count(id), 1u) << c.name << ": removed while shown";
    c.let_go(*store, holder);
    EXPECT_EQ(backend.pictures.count(id), 1u) << c.name << ": removed within the paint";
    // The window system may still draw from what it was handed.
    EXPECT_EQ(Handed(backend, id), Plain(10)) << c.name;
    store->RemoveUnheld();
    EXPECT_EQ(backend.removed, std::vector<PictureId>{id}) << c.name;
    holder.reset();
    store->RemoveUnheld();
  }
}

// Shared pixels, and equal pixels met apart, are one picture handed over once.
TEST_F(Pictures, EqualPixelsHandedTwiceAreOnePicture) {
  struct Case {
    const char* name;
    Bitmap32 (*second)(const Bitmap32& first);
  };
  const Case cases[] = {
      {"shared", [](const Bitmap32& first) { return first; }},
      {"equal", [](const Bitmap32&) { return Plain(10); }},
  };
  for (const Case& c : cases) {
    const Bitmap32 first = Plain(10);
    const std::size_t added = backend.pictures_added;
    std::optional<PictureHandle> a(store->Show(first));
    PictureHandle b = store->Show(c.second(first));
    EXPECT_EQ(b.Id(), a->Id()) << c.name;
    EXPECT_EQ(backend.pictures_added, added + 1) << c.name;
    a.reset();
    store->RemoveUnheld();
    EXPECT_EQ(backend.pictures.count(b.Id()), 1u) << c.name << ": removed while the other holds";
    EXPECT_EQ(store->Show(Plain(10)), b) << c.name << ": not known again";
    EXPECT_EQ(backend.pictures_added, added + 1) << c.name;
    b = {};
    store->RemoveUnheld();
    EXPECT_TRUE(backend.pictures.empty()) << c.name;
  }
}

TEST_F(Pictures, AKeptPictureNotShownStaysUntilItsKeeperGoes) {
  const Bitmap32 listed = Plain(10);  // as the form keeps its image lists' digits
  std::optional<PictureHandle> keeper(store->Show(listed));
  const PictureId id = keeper->Id();
  std::optional<PictureHandle> cell(store->Show(listed));
  *cell = store->Show(Plain(20));
  store->RemoveUnheld();
  EXPECT_EQ(backend.pictures.count(id), 1u);
  *cell = store->Show(listed);
  EXPECT_EQ(cell->Id(), id);
  EXPECT_EQ(backend.pictures_added, 2u) << "sent again";

  cell.reset();
  keeper.reset();
  store->RemoveUnheld();
  EXPECT_EQ(backend.pictures.count(id), 0u) << "kept after the keeper went";
}

// A picture given up and shown again within one paint is the same picture, not sent again.
TEST_F(Pictures, APictureGivenUpAndShownAgainWithinAPaintStays) {
  std::optional<PictureHandle> cell(store->Show(Plain(10)));
  const PictureId id = cell->Id();
  *cell = store->Show(Plain(20));
  *cell = store->Show(Plain(10));
  EXPECT_EQ(cell->Id(), id);
  store->RemoveUnheld();
  EXPECT_EQ(backend.pictures_added, 2u);
  EXPECT_EQ(backend.pictures.count(id), 1u);
}

// A made picture is built only when no picture of its key is held.
TEST_F(Pictures, AMadePictureIsBuiltOncePerKey) {
  int built = 0;
  const auto make = [&] {
    ++built;
    return Plain(static_cast<std::uint8_t>(built));
  };
  const PictureHandle a = store->ShowMade({1, 2, 3}, make);
  const PictureHandle again = store->ShowMade({1, 2, 3}, make);
  const PictureHandle other = store->ShowMade({1, 2, 4}, make);
  EXPECT_EQ(again, a);
  EXPECT_NE(other.Id(), a.Id());
  EXPECT_EQ(built, 2);
  // Pixels equal to a made picture's are a picture of their own: a made one is named by its key.
  EXPECT_NE(store->Show(Plain(1)), a);
}

// A window system may keep what it is handed until the picture is removed; keeping it must
// not keep the picture.
TEST(PicturesHandedOver, AreRemovedWhatEverTheWindowSystemKeeps) {
  struct KeepingBackend : NullBackend {
    PictureId AddPicture(const Bitmap32& picture) override {
      kept.push_back(picture);
      return NullBackend::AddPicture(picture);
    }
    std::vector<Bitmap32> kept;
  } backend;
  PictureStore store(backend);
  PictureHandle cell = store.Show(Plain(10));
  const PictureId id = cell.Id();
  cell = store.Show(Plain(20));
  store.RemoveUnheld();
  EXPECT_EQ(backend.pictures.count(id), 0u);
}

// The holders may outlive the store: every picture goes with it, once.
TEST_F(Pictures, EverythingHeldIsRemovedWithTheStore) {
  std::optional<PictureHandle> kept(store->Show(Plain(10)));
  PictureHandle shown = store->Show(Plain(20));
  PictureHandle given_up = store->Show(Plain(30));
  given_up = {};
  store.reset();
  EXPECT_TRUE(backend.pictures.empty());
  EXPECT_EQ(backend.removed.size(), 3u);
  kept.reset();
  shown = {};
  EXPECT_EQ(backend.removed.size(), 3u);
}

// A cell drawn into memory (a face at another scale) holds nothing.
TEST_F(Pictures, ACellDrawnIntoMemoryHoldsNothing) {
  PictureHandle cell = store->Show(Plain(10));
  Bitmap32 face(8, 8);
  TCanvas memory(face, {0, 0, 8, 8});
  memory.Draw(cell, 0, 0, Plain(10), {0, 0, 8, 8});
  EXPECT_FALSE(cell);
  store->RemoveUnheld();
  EXPECT_TRUE(backend.pictures.empty());
}

}  // namespace
