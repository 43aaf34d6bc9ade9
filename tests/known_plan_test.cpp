// The plan made with the program for its digits and colon: it builds every picture exactly, at
// 1x and at whole scales; the pictures the clock window hands over are the ones it knows; a
// changed picture is not taken for one of them; and bytes that are not such a plan are refused.
#include "platform/x11/remote_pictures/known_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/artwork.h"
#include "resources/embedded.h"
#include "tests/clock_on_null.h"

namespace {

std::vector<Bitmap32> ClockPictures() {
  std::vector<Bitmap32> pictures;
  for (int d = 0; d < 10; ++d) pictures.push_back(artwork::DrawDigit(d));
  pictures.push_back(artwork::DrawColon());
  return pictures;
}

// Each pixel scale x scale times, of the top `rows` rows (all where 0).
Bitmap32 Repeated(const Bitmap32& b, int scale, int rows = 0) {
  Bitmap32 out(b.Width() * scale, (rows == 0 ? b.Height() : rows) * scale);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x)
      out.SetPixel(x, y, b.GetRgb(x / scale, y / scale), b.GetAlpha(x / scale, y / scale));
  return out;
}

known_plan::KnownPlan Embedded() {
  std::optional<known_plan::KnownPlan> known = known_plan::Read(embedded::PicturePlan());
  EXPECT_TRUE(known.has_value()) << "the embedded plan does not read";
  return known.value_or(known_plan::KnownPlan{});
}

TEST(KnownPlan, RebuildsEveryPictureExactlyAtWholeScales) {
  const known_plan::KnownPlan known = Embedded();
  const std::vector<Bitmap32> pictures = ClockPictures();
  ASSERT_EQ(known.pictures.size(), pictures.size());
  for (const int scale : {1, 2, 3, 4}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::vector<Bitmap32> wanted;
    std::vector<PictureView> views;
    for (const Bitmap32& p : pictures) wanted.push_back(Repeated(p, scale));
    for (const Bitmap32& p : wanted) views.push_back(p.View());
    const picture_plan::Plan plan = known_plan::Scaled(known.plan, scale);
    const picture_plan::Surfaces made = picture_plan::Run(plan, views);
    ASSERT_EQ(made.pictures.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_EQ(made.pictures[i], wanted[i]) << "picture " << i;
      EXPECT_EQ(known_plan::Find(known, wanted[i].View(), scale), i) << "picture " << i;
    }
    const std::size_t bytes = picture_plan::PlanBytes(plan, views);
    if (scale == 1) {
      EXPECT_LE(bytes, std::size_t{12 * 1024});
    }
    std::printf("the plan at %dx: %zu bytes for pictures of %zu bytes whole\n", scale, bytes,
                11 * wanted[0].Bytes().size());
  }
}

// The window's pictures at 1x and at whole scales, through every digit in every cell of the
// seconds: each is one the plan builds, or of one colour (a margin between cells).
TEST(KnownPlan, KnowsEveryPictureTheClockWindowHandsOver) {
  const known_plan::KnownPlan known = Embedded();
  for (const int scale : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    ClockOnNull window;
    NullBackend* backend = window.backend;
    if (scale != 1) backend->SetScale(ScreenScale(scale, 1));
    std::size_t known_seen = 0;
    backend->PaintInvalidated();
    for (int second = 0; second < 12; ++second) {
      // Not a structured binding: the lambda below reads the picture, which clang 14 refuses.
      for (const auto& held : backend->pictures) {
        const Bitmap32& picture = held.second;
        const bool one_colour = [&] {
          for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
              if (std::memcmp(picture.Row(y).data() + 4 * x, picture.Row(0).data(), 4) != 0)
                return false;
          return true;
        }();
        const bool found = known_plan::Find(known, picture.View(), scale).has_value();
        known_seen += found;
        EXPECT_TRUE(found || one_colour) << picture.Width() << " x " << picture.Height();
      }
      window.Tick();
    }
    EXPECT_GT(known_seen, 0u);
  }
}

// A picture that differs from the plan's in one pixel, or is not an exact repetition, or shows
// fewer columns, is none of the plan's.
TEST(KnownPlan, TakesNoChangedPictureForOneItKnows) {
  const known_plan::KnownPlan known = Embedded();
  const Bitmap32 digit = artwork::DrawDigit(8);
  ASSERT_EQ(known_plan::Find(known, digit.View(), 1), 8u);
  const Bitmap32 cropped = Repeated(digit, 2, 149);
  ASSERT_EQ(known_plan::Find(known, cropped.View(), 2), 8u);
  struct Case {
    const char* what;
    Bitmap32 picture;
    int scale;
  };
  const auto changed = [](Bitmap32 b, int x, int y) {
    b.SetPixel(x, y, {static_cast<std::uint8_t>(b.GetRgb(x, y).r ^ 1), 0, 0});
    return b;
  };
  Bitmap32 narrower(99, 150);
  narrower.Blit(digit, 0, 0);
  const Case cases[] = {
      {"first pixel", changed(digit, 0, 0), 1},
      {"a pixel in the middle", changed(digit, 50, 75), 1},
      {"last pixel", changed(digit, 99, 149), 1},
      {"one pixel of a repeated block", changed(Repeated(digit, 2), 101, 151), 2},
      {"a repeated row changed", changed(Repeated(digit, 3), 7, 2), 3},
      {"fewer columns", narrower, 1},
      {"at another scale", Repeated(digit, 2), 3},
      {"the pixels of a digit at 1x taken as 2x", digit, 2},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(known_plan::Find(known, c.picture.View(), c.scale).has_value()) << c.what;
}

// A plan cut short anywhere, with a byte more, or naming an area outside its surface, is no plan.
TEST(KnownPlan, RefusesBytesThatAreNotAPlan) {
  const std::span<const std::uint8_t> bytes = embedded::PicturePlan();
  ASSERT_TRUE(known_plan::Read(bytes).has_value());
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{3}, std::size_t{9}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_FALSE(known_plan::Read(bytes.first(cut)).has_value()) << "cut at " << cut;
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  EXPECT_FALSE(known_plan::Read(longer).has_value()) << "a byte more";

  // One picture 1 x 1 and one step filling 2 x 1 of it.
  const Bitmap32 one(1, 1);
  const PictureView views[] = {one.View()};
  picture_plan::Plan plan;
  plan.built = {true};
  plan.steps.push_back(
      {picture_plan::Step::Kind::kFill, picture_plan::kFirstPicture, {0, 0, 1, 1}, 0, {}, {}});
  ASSERT_TRUE(known_plan::Read(known_plan::Write(plan, views)).has_value());
  plan.steps.back().area = {0, 0, 2, 1};
  EXPECT_FALSE(known_plan::Read(known_plan::Write(plan, views)).has_value()) << "outside";
  plan.steps.back() = {picture_plan::Step::Kind::kCopy,
                       picture_plan::kFirstPicture,
                       {0, 0, 1, 1},
                       picture_plan::kFirstPicture + 1,
                       {0, 0},
                       {}};
  EXPECT_FALSE(known_plan::Read(known_plan::Write(plan, views)).has_value()) << "no such source";
}

}  // namespace
