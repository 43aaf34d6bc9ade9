// The split of pictures into tiles, and the plan that builds them on the server: exact on the
// clock's own pictures and cheap enough to send, whole where a picture does not tile, and never
// wrong where one pixel differs.
#include "platform/x11/remote_pictures/picture_tiles.h"

#include "platform/x11/remote_pictures/picture_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory_resource>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "resources/artwork.h"

namespace {

using picture_tiles::AddToSplit;
using picture_tiles::Compose;
using picture_tiles::Placement;
using picture_tiles::Split;
using picture_tiles::SplitBytes;
using picture_tiles::SplitPictures;

// Everything sent before the first full face, at most (the digits and colon as tiles).
constexpr std::size_t kBudget = 50 * 1024;
// The same built as planned.
constexpr std::size_t kPlanBudget = 12 * 1024;

std::vector<Bitmap32> ClockPictures() {
  std::vector<Bitmap32> pictures;
  for (int d = 0; d < 10; ++d) pictures.push_back(artwork::DrawDigit(d));
  pictures.push_back(artwork::DrawColon());
  return pictures;
}

std::vector<PictureView> Views(const std::vector<Bitmap32>& pictures) {
  std::vector<PictureView> views;
  for (const Bitmap32& p : pictures) views.push_back(p.View());
  return views;
}

Bitmap32 Noise(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bitmap32 b(width, height);
  for (std::uint8_t& byte : b.MutableBytes()) byte = static_cast<std::uint8_t>(random());
  return b;
}

Bitmap32 Repeated(const Bitmap32& b, int scale) {
  Bitmap32 out(b.Width() * scale, b.Height() * scale);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.GetRgb(x / scale, y / scale));
  return out;
}

// Every picture the split composes is the picture itself, and so is every picture its plan builds,
// the steps run as the server runs them; the plan builds the pictures the split does. The plan.
picture_plan::Plan ExpectExact(const Split& split, const std::vector<Bitmap32>& pictures) {
  EXPECT_EQ(split.pictures.size(), pictures.size());
  if (split.pictures.size() != pictures.size()) return {};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!split.pictures[i]) continue;
    EXPECT_EQ(Compose(split.tiles, *split.pictures[i], pictures[i].Width(), pictures[i].Height(),
                      split.ground),
              pictures[i])
        << "picture " << i;
  }
  const std::vector<PictureView> views = Views(pictures);
  picture_plan::Plan plan = picture_plan::PlanPictures(split, views);
  const picture_plan::Surfaces made = picture_plan::Run(plan, views);
  EXPECT_EQ(made.pictures.size(), pictures.size());
  for (std::size_t i = 0; i < pictures.size() && i < made.pictures.size(); ++i) {
    EXPECT_EQ(plan.built[i], split.pictures[i].has_value()) << "picture " << i;
    if (plan.built[i]) {
      EXPECT_EQ(made.pictures[i], pictures[i]) << "picture " << i;
    }
  }
  return plan;
}

std::size_t WholeBytes(const std::vector<Bitmap32>& pictures) {
  std::size_t bytes = 0;
  for (const Bitmap32& p : pictures) bytes += p.Bytes().size();
  return bytes;
}

TEST(PictureTiles, ClockPicturesAreBuiltExactlyFromFewTiles) {
  const std::vector<Bitmap32> pictures = ClockPictures();
  const std::vector<PictureView> views = Views(pictures);
  const Split split = SplitPictures(views);
  EXPECT_EQ(split.ground, (Rgb{0, 0, 0}));
  for (std::size_t i = 0; i < pictures.size(); ++i)
    EXPECT_TRUE(split.pictures[i].has_value()) << "picture " << i << " sent whole";
  const picture_plan::Plan plan = ExpectExact(split, pictures);
  const std::size_t bytes = SplitBytes(split, views);
  EXPECT_LE(bytes, kBudget);
  // Built from like tiles and like pictures, the face costs a slow link less than xclock's.
  const std::size_t planned = picture_plan::PlanBytes(plan, views);
  EXPECT_LE(planned, kPlanBudget);
  std::size_t copies = 0;
  for (const auto& p : split.pictures) copies += p ? p->size() : 0;
  std::printf("clock pictures: %zu bytes, %zu tiles, %zu copies; planned %zu bytes, %zu steps\n",
              bytes, split.tiles.size(), copies, planned, plan.steps.size());
}

// Pixel-repeated pictures (a whole scale) split along their own, larger, pitch.
TEST(PictureTiles, RepeatedPicturesSplitToo) {
  for (const int scale : {2, 3}) {
    std::vector<Bitmap32> pictures;
    for (const Bitmap32& p : ClockPictures()) pictures.push_back(Repeated(p, scale));
    const std::vector<PictureView> views = Views(pictures);
    const Split split = SplitPictures(views);
    for (std::size_t i = 0; i < pictures.size(); ++i)
      EXPECT_TRUE(split.pictures[i].has_value()) << "scale " << scale << " picture " << i;
    const picture_plan::Plan plan = ExpectExact(split, pictures);
    const std::size_t bytes = SplitBytes(split, views);
    EXPECT_LT(bytes, WholeBytes(pictures) / 4) << "scale " << scale;
    const std::size_t planned = picture_plan::PlanBytes(plan, views);
    EXPECT_LT(planned, bytes / 2) << "scale " << scale;
    std::printf("clock pictures at %dx: %zu bytes, %zu tiles; planned %zu bytes\n", scale, bytes,
                split.tiles.size(), planned);
  }
}

// Pictures that do not tile go whole, alone or among ones that do; nothing made only for them
// is kept.
TEST(PictureTiles, NoiseIsSentWhole) {
  {
    const std::vector<Bitmap32> pictures{Noise(40, 30, 1), Noise(40, 30, 2)};
    const Split split = SplitPictures(Views(pictures));
    EXPECT_FALSE(split.pictures[0].has_value());
    EXPECT_FALSE(split.pictures[1].has_value());
    EXPECT_TRUE(split.tiles.empty());
    const picture_plan::Plan plan = ExpectExact(split, pictures);
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.atlas_width, 0);
  }
  std::vector<Bitmap32> pictures = ClockPictures();
  pictures.push_back(Noise(100, 150, 3));
  const std::vector<PictureView> views = Views(pictures);
  const Split split = SplitPictures(views);
  EXPECT_FALSE(split.pictures.back().has_value());
  for (std::size_t i = 0; i + 1 < pictures.size(); ++i)
    EXPECT_TRUE(split.pictures[i].has_value()) << "picture " << i;
  ExpectExact(split, pictures);
  EXPECT_LE(SplitBytes(split, views), kBudget + pictures.back().Bytes().size());
}

// One byte changed inside one box of one picture: that picture is still built exactly (by a
// tile of its own), and the others do not take the changed tile.
TEST(PictureTiles, OneChangedByteIsKeptApart) {
  struct Case {
    int picture, x, y, byte;
  };
  for (const Case c : {Case{8, 30, 45, 0}, Case{0, 1, 11, 2}, Case{10, 60, 130, 1}}) {
    SCOPED_TRACE("picture " + std::to_string(c.picture) + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    std::vector<Bitmap32> pictures = ClockPictures();
    Bitmap32& changed = pictures[static_cast<std::size_t>(c.picture)];
    changed.MutableRow(c.y)[static_cast<std::size_t>(c.x) * 4 + static_cast<std::size_t>(c.byte)] ^=
        1;
    const Split split = SplitPictures(Views(pictures));
    ExpectExact(split, pictures);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      if (static_cast<int>(i) == c.picture) continue;
      EXPECT_TRUE(split.pictures[i].has_value()) << "picture " << i;
    }

    // Added to a split of the unchanged pictures: a tile of its own, or whole.
    const std::vector<Bitmap32> clean = ClockPictures();
    Split base = SplitPictures(Views(clean));
    const std::size_t tiles = base.tiles.size();
    const auto placements = AddToSplit(base, changed.View());
    if (placements) {
      EXPECT_GT(base.tiles.size(), tiles);
      EXPECT_EQ(Compose(base.tiles, *placements, changed.Width(), changed.Height(), base.ground),
                changed);
    } else {
      EXPECT_EQ(base.tiles.size(), tiles);
    }
  }
}

// A picture added later is built from the tiles there and the ones it adds; one that does not
// tile adds nothing.
TEST(PictureTiles, PicturesAddedLater) {
  const std::vector<Bitmap32> pictures = ClockPictures();
  std::vector<PictureView> views = Views(pictures);
  const PictureView nine = views[9];
  views.erase(views.begin() + 9);
  Split split = SplitPictures(views);
  const auto placements = AddToSplit(split, nine);
  ASSERT_TRUE(placements.has_value());
  EXPECT_EQ(Compose(split.tiles, *placements, 100, 150, split.ground), pictures[9]);

  const std::size_t tiles = split.tiles.size();
  const Bitmap32 noise = Noise(100, 150, 4);
  EXPECT_FALSE(AddToSplit(split, noise.View()).has_value());
  EXPECT_EQ(split.tiles.size(), tiles);

  Split none;  // nothing split: nothing to add to
  EXPECT_FALSE(AddToSplit(none, nine).has_value());
}

picture_tiles::Tile TileOf(const Bitmap32& b) {
  const std::span<const std::uint8_t> bytes = b.View().Bytes();
  return {b.Width(), b.Height(), {bytes.begin(), bytes.end()}, 0};
}

// The tile as the server builds it by `making`: what no request writes keeps a colour of its own.
Bitmap32 Made(const picture_plan::TileMaking& making, const picture_tiles::Tile& base,
              const picture_tiles::Tile& tile) {
  const Bitmap32 own(tile.width, tile.height, tile.bgra);
  const PictureView of = own.View();
  Bitmap32 out(tile.width, tile.height);
  out.Fill({1, 2, 3});
  if (making.base == picture_plan::kNoBase) {
    out.Blit(own, 0, 0);
    return out;
  }
  const Bitmap32 base_pixels(base.width, base.height, base.bgra);
  const PictureView from = base_pixels.View();
  const Rect& c = making.covered;
  for (int y = c.top; y < c.bottom; ++y)
    for (int x = c.left; x < c.right; ++x) {
      const std::uint8_t* p = from.Row(y + making.shift.y).data() + 4 * (x + making.shift.x);
      out.SetPixel(x, y, {p[2], p[1], p[0]});
    }
  for (const Rect& patch : making.patches)
    for (int y = patch.top; y < patch.bottom; ++y)
      for (int x = patch.left; x < patch.right; ++x) {
        const std::uint8_t* p = of.Row(y).data() + 4 * x;
        out.SetPixel(x, y, {p[2], p[1], p[0]});
      }
  return out;
}

// A tile added later is made from a like tile the server has, moved and mended, where that costs
// less than its pixels; one like none goes whole. Every one the server builds is the tile.
TEST(PicturePlan, AddedTilesAreMadeFromTilesThere) {
  const Bitmap32 digit = artwork::DrawDigit(8);
  const auto cut = [&](int left, int top, int width, int height) {
    Bitmap32 out(width, height);
    out.Blit(digit, -left, -top);
    return out;
  };
  const Bitmap32 ball = cut(0, 10, 20, 20);
  Bitmap32 mended = ball;
  mended.SetPixel(11, 9, {255, 0, 255});
  struct Case {
    const char* name;
    Bitmap32 tile;
    bool from_base;
  } cases[] = {
      {"the same ball", ball, true},
      {"the ball moved by three pixels", cut(3, 12, 20, 20), true},
      {"the ball with one pixel changed", mended, true},
      {"noise", Noise(20, 20, 7), false},
      {"a tile twice the base's size", cut(0, 10, 42, 42), false},
  };
  const std::vector<picture_tiles::Tile> there{TileOf(ball), TileOf(Noise(20, 20, 8))};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<picture_tiles::Tile> added{TileOf(c.tile)};
    const std::vector<picture_plan::TileMaking> makings =
        picture_plan::MakeFromTiles(there, added, picture_plan::kFarReach);
    ASSERT_EQ(makings.size(), 1u);
    EXPECT_EQ(makings[0].base != picture_plan::kNoBase, c.from_base);
    if (makings[0].base != picture_plan::kNoBase) {
      EXPECT_EQ(makings[0].base, 0u);
      EXPECT_LT(picture_plan::MakingBytes(makings[0], added[0]), c.tile.View().Bytes().size() / 2);
    }
    EXPECT_EQ(Made(makings[0], there.front(), added[0]), c.tile);
  }
}

// What checks a plan before use runs the steps as the server does: a copy reads its source
// whole before writing (so a copy onto itself, shifted, repeats nothing), a step reading what no
// step wrote shows it, and a step outside its surface makes nothing.
TEST(PicturePlan, RunDoesWhatTheServerDoes) {
  using picture_plan::kAtlas;
  using picture_plan::kFirstPicture;
  using Kind = picture_plan::Step::Kind;
  const Rgb ground{0, 0, 0}, gold{200, 160, 60};
  Bitmap32 stripe(2, 1);
  stripe.SetPixel(1, 0, gold);
  Bitmap32 picture(4, 1);
  picture.Fill(ground);
  const std::vector<PictureView> views{picture.View()};

  picture_plan::Plan plan{ground, 2, 1, {}, {true}, {}};
  plan.steps.push_back({Kind::kPut, kAtlas, {0, 0, 2, 1}, kAtlas, {}, stripe});
  plan.steps.push_back({Kind::kFill, kFirstPicture, {0, 0, 4, 1}, kAtlas, {}, {}});
  plan.steps.push_back({Kind::kCopy, kFirstPicture, {0, 0, 2, 1}, kAtlas, {0, 0}, {}});
  plan.steps.push_back({Kind::kCopy, kFirstPicture, {1, 0, 4, 1}, kFirstPicture, {0, 0}, {}});
  picture_plan::Surfaces made = picture_plan::Run(plan, views);
  ASSERT_EQ(made.pictures.size(), 1u);
  EXPECT_EQ(made.pictures[0].GetRgb(1, 0), ground);  // read before the copy wrote it
  EXPECT_EQ(made.pictures[0].GetRgb(2, 0), gold);
  EXPECT_EQ(made.pictures[0].GetRgb(3, 0), ground);

  plan.steps.erase(plan.steps.begin() + 1);  // the first copy now reads no ground at (0, 0)
  plan.steps.erase(plan.steps.begin());      // nor the stripe
  made = picture_plan::Run(plan, views);
  ASSERT_EQ(made.pictures.size(), 1u);
  EXPECT_NE(made.pictures[0].GetRgb(0, 0), ground);
  EXPECT_NE(made.pictures[0].GetRgb(0, 0), gold);

  plan.steps.push_back({Kind::kCopy, kFirstPicture, {3, 0, 5, 1}, kAtlas, {0, 0}, {}});
  EXPECT_TRUE(picture_plan::Run(plan, views).pictures.empty());
}

}  // namespace

namespace {

// Counts what goes through it, handing it on to the heap.
class CountingMemory : public std::pmr::memory_resource {
 public:
  std::size_t in_use = 0, most = 0, blocks = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    in_use += bytes;
    most = std::max(most, in_use);
    ++blocks;
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    in_use -= bytes;
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

// Whatever memory resource a container given none would take, counted while it lives.
class CountedDefault {
 public:
  CountedDefault() : before_(std::pmr::set_default_resource(&counted)) {}
  ~CountedDefault() { std::pmr::set_default_resource(before_); }
  CountingMemory counted;

 private:
  std::pmr::memory_resource* before_;
};

}  // namespace

// The split, the plan and a picture added later take their scratch from the memory given, all
// of it, and give every block back by the time they return: nothing of it is left for a heap to
// keep. A megabyte or more goes through it for the clock's pictures.
TEST(PictureTiles, ScratchIsTakenFromTheMemoryGivenAndGivenBack) {
  const std::vector<Bitmap32> clock = ClockPictures();
  std::vector<Bitmap32> doubled;
  for (const Bitmap32& p : clock) doubled.push_back(Repeated(p, 2));
  const std::vector<Bitmap32> noise = {Noise(60, 40, 1), Noise(60, 40, 2)};
  struct Case {
    const char* what;
    const std::vector<Bitmap32>& pictures;
    std::size_t least;  // bytes that go through the scratch at least
  };
  const Case cases[] = {
      {"the clock's pictures", clock, std::size_t{1} << 20},
      {"at 2x", doubled, std::size_t{1} << 20},
      {"noise", noise, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Bitmap32> first(c.pictures.begin(), c.pictures.end() - 1);
    const std::vector<PictureView> views = Views(first);
    CountingMemory scratch;
    Split split;
    picture_plan::Plan plan;
    {
      CountedDefault elsewhere;
      split = SplitPictures(views, &scratch);
      EXPECT_EQ(scratch.in_use, 0u) << "kept after the split";
      plan = picture_plan::PlanPictures(split, views, &scratch);
      EXPECT_EQ(scratch.in_use, 0u) << "kept after the plan";
      AddToSplit(split, c.pictures.back().View(), &scratch);
      EXPECT_EQ(scratch.in_use, 0u) << "kept after a picture added";
      EXPECT_EQ(elsewhere.counted.blocks, 0u) << "scratch taken from the default resource";
    }
    EXPECT_GE(scratch.most, c.least);
    std::printf("%s: %zu blocks, at most %zu bytes of scratch at once\n", c.what, scratch.blocks,
                scratch.most);
  }
}
