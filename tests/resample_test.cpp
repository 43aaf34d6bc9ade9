#include "platform/scale/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/support/resample_picture.h"

namespace {

constexpr std::size_t kNoLimit = std::size_t{1} << 30;

ScreenScale S(int n120) {
  return ScreenScale::In120ths(n120);
}

Bitmap32 Constant(int w, int h, Rgb c) {
  Bitmap32 b(w, h);
  b.Fill(c);
  return b;
}

// Busy content, with sharp edges and every level, inside a black margin of `margin` pixels.
Bitmap32 Busy(int w, int h, int margin, std::uint32_t seed) {
  Bitmap32 b(w, h);
  std::uint32_t x = seed;
  for (int py = margin; py < h - margin; ++py)
    for (int px = margin; px < w - margin; ++px) {
      x = x * 1664525u + 1013904223u;
      b.SetPixel(px, py,
                 {static_cast<std::uint8_t>(x >> 24), static_cast<std::uint8_t>(x >> 16),
                  static_cast<std::uint8_t>(x >> 8)});
    }
  return b;
}

// The largest difference per channel between two pictures of one size.
int MaxDifference(const Bitmap32& a, const Bitmap32& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  int worst = 0;
  for (std::size_t i = 0; i < a.Bytes().size() && i < b.Bytes().size(); ++i)
    worst = std::max(worst, std::abs(a.Bytes()[i] - b.Bytes()[i]));
  return worst;
}

TEST(ScreenScale, KeepsTheFractionReducedAndRejectsWhatIsOutOfRange) {
  EXPECT_EQ(S(180), ScreenScale(3, 2));
  EXPECT_TRUE(S(240).Whole());
  EXPECT_FALSE(S(150).Whole());
  EXPECT_EQ(S(180).Floor(291), 436);
  EXPECT_EQ(S(180).Ceil(291), 437);
  EXPECT_EQ(S(180).Floor(-291), -437);
  EXPECT_EQ(S(180).Ceil(-291), -436);

  struct Bad {
    int num, den;
    const char* says;
  };
  for (const Bad& bad :
       {Bad{14, 120, "outside 1/8 to 4"}, Bad{481, 120, "outside 1/8 to 4"},
        Bad{0, 120, "not a positive fraction"}, Bad{-180, 120, "not a positive fraction"},
        Bad{3, 0, "not a positive fraction"}, Bad{65537, 65536, "finer than the steps kept"}}) {
    SCOPED_TRACE(std::to_string(bad.num) + "/" + std::to_string(bad.den));
    try {
      ScreenScale(bad.num, bad.den);
      ADD_FAILURE() << "accepted";
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(ScreenScale(1, 8));
  EXPECT_NO_THROW(ScreenScale(4, 1));
}

// A window's side at a scale: to the nearest device pixel, halves up.
TEST(ScreenScale, RoundsASideToTheNearestDevicePixelHalvesUp) {
  struct Case {
    ScreenScale scale;
    int logical, device;
  };
  for (const Case& c : {Case{S(180), 149, 224},  // 223.5
                        Case{S(150), 149, 186},  // 186.25
                        Case{S(210), 149, 261},  // 260.75
                        Case{S(180), 780, 1170}, Case{ScreenScale(1, 8), 4, 1},
                        Case{ScreenScale(1, 8), 3, 0}, Case{S(180), -3, -4}}) {
    SCOPED_TRACE(c.logical);
    EXPECT_EQ(c.scale.Round(c.logical), c.device);
  }
}

// A face forced into a smaller room shrinks to fit it, keeping its proportions; in a larger
// one it keeps its scale.
TEST(ScreenScale, FitsAFaceIntoASmallerRoom) {
  struct Case {
    int room_width, room_height;
    ScreenScale screen, fitted;
  };
  const Case cases[] = {
      {780, 149, S(120), S(120)},               // just fits
      {1920, 1080, S(180), S(180)},             // larger: the face stays as it is
      {636, 693, S(120), ScreenScale(53, 65)},  // tiled beside another: the width decides
      {636, 693, S(180), ScreenScale(159, 130)},
      {2000, 100, S(120), ScreenScale(100, 149)},  // a strip: the height decides
      {50, 50, S(120), ScreenScale(1, 8)},         // smaller still: the smallest scale kept
      {0, 0, S(180), S(180)},                      // no size said: the window's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.room_width) + " x " + std::to_string(c.room_height));
    const ScreenScale fitted = FitScale(780, 149, c.room_width, c.room_height, c.screen);
    EXPECT_EQ(fitted, c.fitted);
    if (c.room_width >= 100) {
      EXPECT_LE(fitted.Round(780), c.screen.Round(c.room_width));
      EXPECT_LE(fitted.Round(149), c.screen.Round(c.room_height));
    }
  }
}

// A 70 x 149 picture at x = 291: the device pixels it touches at each scale, and where its
// top-left lands (436.5 rounds down to 436: the pixel the picture's left edge lies in).
TEST(ResamplePicture, CoversTheDevicePixelsThePictureTouches) {
  struct Case {
    ScreenScale scale;
    Rect device;
  };
  const Case cases[] = {
      {S(150), {363, 0, 452, 187}},               // 363.75 .. 451.25, 186.25
      {S(180), {436, 0, 542, 224}},               // 436.5 .. 541.5, 223.5
      {S(210), {509, 0, 632, 261}},               // 509.25 .. 631.75, 260.75
      {S(240), {582, 0, 722, 298}},               // whole
      {S(60), {145, 0, 181, 75}},                 // 145.5 .. 180.5, 74.5
      {ScreenScale(13, 16), {236, 0, 294, 122}},  // 236.4375 .. 293.3125, 121.0625
  };
  const Bitmap32 picture = Busy(70, 149, 3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale.Numerator()) + "/" + std::to_string(c.scale.Denominator()));
    const ScaledPicture out = ResamplePicture(picture.View(), {291, 0}, c.scale, kNoLimit);
    EXPECT_EQ(out.at, (Point{c.device.left, c.device.top}));
    EXPECT_EQ(out.pixels.Width(), c.device.Width());
    EXPECT_EQ(out.pixels.Height(), c.device.Height());
    EXPECT_EQ(DeviceRect({291, 0, 361, 149}, c.scale), c.device);
  }
}

const int kScales[] = {15, 60, 97, 100, 150, 180, 210, 300, 330, 479};

// Away from the edges, where the filter reads only the picture, a constant field stays exactly
// constant, shrunk or enlarged; black stays black everywhere, edges included.
TEST(ResamplePicture, KeepsConstantFieldsAndBlack) {
  const Rgb colour{200, 100, 37};
  const Bitmap32 field = Constant(128, 120, colour);
  const Bitmap32 black = Constant(41, 37, {});
  for (int n : kScales) {
    SCOPED_TRACE(n);
    const ScreenScale s = S(n);
    const ScaledPicture out = ResamplePicture(field.View(), {7, 3}, s, kNoLimit);
    // The filter reaches 3 logical pixels, 3 / s when shrinking: 3 s or 3 device pixels.
    const int edge = std::max(3, (3 * n + 119) / 120) + 1;
    int checked = 0;
    for (int y = edge; y < out.pixels.Height() - edge; ++y)
      for (int x = edge; x < out.pixels.Width() - edge; ++x, ++checked) {
        ASSERT_EQ(out.pixels.GetRgb(x, y), colour) << x << "," << y;
        ASSERT_EQ(out.pixels.GetAlpha(x, y), 255);
      }
    EXPECT_GT(checked, 0);

    const ScaledPicture dark = ResamplePicture(black.View(), {291, 5}, s, kNoLimit);
    EXPECT_EQ(dark.pixels, Constant(dark.pixels.Width(), dark.pixels.Height(), {}));
  }
}

// Red rises 8 a pixel across and green 8 a pixel down, so that each device pixel inside must
// show the value at its centre on the window's grid: a filter that steps (nearest neighbour)
// or a picture placed off its phase is off by up to 4 levels at 1.5.
TEST(ResamplePicture, PutsARampWhereTheGridSays) {
  constexpr int kSide = 32, kSlope = 8;
  Bitmap32 ramp(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      ramp.SetPixel(x, y,
                    {static_cast<std::uint8_t>(kSlope * x + kSlope / 2),
                     static_cast<std::uint8_t>(kSlope * y + kSlope / 2), 77});
  const Point at{291, 7};
  for (const ScreenScale s : {S(150), S(180), S(210), S(100), ScreenScale(13, 16)}) {
    SCOPED_TRACE(std::to_string(s.Numerator()) + "/" + std::to_string(s.Denominator()));
    const ScaledPicture out = ResamplePicture(ramp.View(), at, s, kNoLimit);
    const double per_device = static_cast<double>(s.Denominator()) / s.Numerator();
    const double reach = 3 * std::max(1.0, per_device);
    int checked = 0;
    for (int y = 0; y < out.pixels.Height(); ++y)
      for (int x = 0; x < out.pixels.Width(); ++x) {
        // This pixel's centre in the picture's logical pixels.
        const double u = (out.at.x + x + 0.5) * per_device - at.x;
        const double v = (out.at.y + y + 0.5) * per_device - at.y;
        if (u < reach || u > kSide - reach || v < reach || v > kSide - reach) continue;
        const Rgb c = out.pixels.GetRgb(x, y);
        ASSERT_NEAR(c.r, kSlope * u, 1) << x << "," << y;
        ASSERT_NEAR(c.g, kSlope * v, 1) << x << "," << y;
        ASSERT_EQ(c.b, 77);
        ++checked;
      }
    EXPECT_GT(checked, 0);
  }
}

// Shrinking widens the filter: stripes finer than the device grid lose most of their contrast
// rather than beating into light and dark bands (unwidened, they keep 221 of 255 or more).
// Lanczos-3 lets some through just below 1x: 87 at 5/6, none left at 1/3.
TEST(ResamplePicture, ShrinksFineStripesTowardsGrey) {
  Bitmap32 stripes(160, 48);
  for (int y = 0; y < stripes.Height(); ++y)
    for (int x = 0; x < stripes.Width(); x += 2) stripes.SetPixel(x, y, {255, 255, 255});
  for (const ScreenScale s : {S(100), S(90), ScreenScale(13, 16), S(40)}) {
    SCOPED_TRACE(std::to_string(s.Numerator()) + "/" + std::to_string(s.Denominator()));
    const ScaledPicture out = ResamplePicture(stripes.View(), {291, 0}, s, kNoLimit);
    const int y = out.pixels.Height() / 2;
    int lo = 255, hi = 0;
    for (int x = 4; x < out.pixels.Width() - 4; ++x) {
      lo = std::min<int>(lo, out.pixels.GetRgb(x, y).g);
      hi = std::max<int>(hi, out.pixels.GetRgb(x, y).g);
    }
    EXPECT_LT(hi - lo, 128) << lo << ".." << hi;
    EXPECT_NEAR((lo + hi) / 2, 128, 2);
  }
}

TEST(ResamplePicture, AWholeScaleRepeatsEachPixelExactly) {
  const Bitmap32 picture = Busy(13, 9, 0, 7);
  for (int k : {1, 2, 3, 4}) {
    SCOPED_TRACE(k);
    const ScaledPicture out = ResamplePicture(picture.View(), {291, 5}, S(120 * k), kNoLimit);
    EXPECT_EQ(out.at, (Point{291 * k, 5 * k}));
    ASSERT_EQ(out.pixels.Width(), 13 * k);
    ASSERT_EQ(out.pixels.Height(), 9 * k);
    for (int y = 0; y < out.pixels.Height(); ++y)
      for (int x = 0; x < out.pixels.Width(); ++x)
        ASSERT_EQ(out.pixels.GetRgb(x, y), picture.GetRgb(x / k, y / k)) << x << "," << y;
  }
}

// A face of three pictures side by side (the middle one at x = 291, the last one lower), each
// with a black margin as wide as the filter's reach.
struct Piece {
  Bitmap32 picture;
  Point at;
};
constexpr int kMargin = 3;
std::vector<Piece> FacePieces() {
  return {{Busy(291, 149, kMargin, 11), {0, 0}},
          {Busy(70, 149, kMargin, 12), {291, 0}},
          {Busy(71, 140, kMargin, 13), {361, 9}}};
}
Bitmap32 WholeFace(const std::vector<Piece>& pieces) {
  Bitmap32 face(432, 149);
  for (const Piece& p : pieces) face.Blit(p.picture, p.at.x, p.at.y);
  return face;
}

// Each piece resampled where it lies, pasted into a black device-sized canvas; `device_at`
// says where each piece is resampled and pasted.
template <typename Place>
Bitmap32 PastedFace(const std::vector<Piece>& pieces, ScreenScale s, int w, int h, Place place) {
  Bitmap32 canvas(w, h);
  for (const Piece& p : pieces) {
    const ScaledPicture out = place(p, s);
    canvas.Blit(out.pixels, out.at.x, out.at.y);
  }
  return canvas;
}

ScaledPicture InPhase(const Piece& p, ScreenScale s) {
  return ResamplePicture(p.picture.View(), p.at, s, kNoLimit);
}
// What a resampler that ignores the grid's phase would do: start each picture on a whole
// device pixel.
ScaledPicture OnWholePixel(const Piece& p, ScreenScale s) {
  ScaledPicture out = ResamplePicture(p.picture.View(), {0, 0}, s, kNoLimit);
  out.at = {static_cast<int>(s.Floor(p.at.x)), static_cast<int>(s.Floor(p.at.y))};
  return out;
}

TEST(ResamplePicture, PicturesSideBySideGiveTheWholeFaceResampledAtOnce) {
  const std::vector<Piece> pieces = FacePieces();
  const Bitmap32 face = WholeFace(pieces);
  for (const ScreenScale s : {S(150), S(180), S(210), ScreenScale(13, 16)}) {
    SCOPED_TRACE(std::to_string(s.Numerator()) + "/" + std::to_string(s.Denominator()));
    const ScaledPicture whole = ResamplePicture(face.View(), {0, 0}, s, kNoLimit);
    const int w = whole.pixels.Width(), h = whole.pixels.Height();
    EXPECT_LE(MaxDifference(PastedFace(pieces, s, w, h, InPhase), whole.pixels), 1);
  }
}

// The check above sees a shift: pictures started on whole device pixels are off by a fraction of
// a pixel from the whole face.
TEST(ResamplePicture, PicturesOutOfPhaseAreSeen) {
  const std::vector<Piece> pieces = FacePieces();
  const Bitmap32 face = WholeFace(pieces);
  for (const ScreenScale s : {S(150), S(180), S(210)}) {
    SCOPED_TRACE(std::to_string(s.Numerator()) + "/" + std::to_string(s.Denominator()));
    const ScaledPicture whole = ResamplePicture(face.View(), {0, 0}, s, kNoLimit);
    const int w = whole.pixels.Width(), h = whole.pixels.Height();
    EXPECT_GT(MaxDifference(PastedFace(pieces, s, w, h, OnWholePixel), whole.pixels), 1);
  }
}

// Pictures drawn to their edges: each resampled alone mixes its edge with black where the
// whole face mixes it with the neighbour; read from the whole 1x face, each area is exactly the
// whole face's pixels there, whole scales included.
TEST(ResampleArea, GivesTheWholeFacesPixelsWhereMarginsAreMissing) {
  // Tiling the face, so that no pixel beside them is left to the canvas's black.
  const std::vector<Piece> pieces = {{Busy(291, 149, 0, 21), {0, 0}},
                                     {Busy(70, 149, 0, 22), {291, 0}},
                                     {Busy(71, 149, 0, 23), {361, 0}}};
  const Bitmap32 face = WholeFace(pieces);
  for (const ScreenScale s : {S(150), S(180), S(210), S(240), ScreenScale(13, 16)}) {
    SCOPED_TRACE(std::to_string(s.Numerator()) + "/" + std::to_string(s.Denominator()));
    const ScaledPicture whole = ResamplePicture(face.View(), {0, 0}, s, kNoLimit);
    const int w = whole.pixels.Width(), h = whole.pixels.Height();
    const auto from_face = [&face](const Piece& p, ScreenScale scale) {
      const Rect area{p.at.x, p.at.y, p.at.x + p.picture.Width(), p.at.y + p.picture.Height()};
      return ResampleArea(face.View(), area, scale, kNoLimit);
    };
    EXPECT_EQ(MaxDifference(PastedFace(pieces, s, w, h, from_face), whole.pixels), 0);
    if (!s.Whole()) {
      EXPECT_GT(MaxDifference(PastedFace(pieces, s, w, h, InPhase), whole.pixels), 1);
    }
  }
}

// A tick changes one picture of the face: redrawing its area widened by the filter's reach
// gives the new face exactly; its area alone leaves the old face's ringing beside it.
TEST(ResampleArea, RedrawsAChangeWithinTheFiltersReach) {
  std::vector<Piece> pieces = {{Busy(291, 149, 0, 31), {0, 0}},
                               {Busy(70, 149, 0, 32), {291, 0}},
                               {Busy(71, 149, 0, 33), {361, 0}}};
  const Bitmap32 before = WholeFace(pieces);
  pieces[1].picture = Busy(70, 149, 0, 34);
  const Bitmap32 after = WholeFace(pieces);
  const Rect changed{291, 0, 361, 149};
  struct Case {
    ScreenScale scale;
    int reach;
  };
  for (const Case& c : {Case{S(150), 3}, Case{S(180), 3}, Case{S(240), 0}, Case{S(100), 4},
                        Case{ScreenScale(13, 16), 4}, Case{S(15), 24}}) {
    SCOPED_TRACE(std::to_string(c.scale.Numerator()) + "/" + std::to_string(c.scale.Denominator()));
    EXPECT_EQ(FilterReach(c.scale), c.reach);
    const ScaledPicture want = ResamplePicture(after.View(), {0, 0}, c.scale, kNoLimit);
    const auto redraw = [&](const Rect& area) {
      Bitmap32 shown = ResamplePicture(before.View(), {0, 0}, c.scale, kNoLimit).pixels;
      const ScaledPicture out = ResampleArea(after.View(), area, c.scale, kNoLimit);
      shown.Blit(out.pixels, out.at.x, out.at.y);
      return MaxDifference(shown, want.pixels);
    };
    const int r = FilterReach(c.scale);
    EXPECT_EQ(redraw({changed.left - r, changed.top - r, changed.right + r, changed.bottom + r}),
              0);
    if (!c.scale.Whole()) {
      EXPECT_GT(redraw(changed), 1);
    }
  }
}

TEST(ResamplePicture, RefusesOutputsBeyondTheLimitOrTheScreensRange) {
  const Bitmap32 picture = Constant(70, 149, {1, 2, 3});
  // 106 x 224 = 23744 pixels at 1.5.
  EXPECT_NO_THROW(ResamplePicture(picture.View(), {291, 0}, S(180), 23744));
  try {
    ResamplePicture(picture.View(), {291, 0}, S(180), 23743);
    ADD_FAILURE() << "accepted";
  } catch (const PlatformError& e) {
    EXPECT_NE(std::string(e.what()).find("106 x 224"), std::string::npos) << e.what();
  }
  EXPECT_THROW(
      ResamplePicture(picture.View(), {std::numeric_limits<int>::max() - 100, 0}, S(180), kNoLimit),
      PlatformError);
  EXPECT_THROW(DeviceRect({0, 0, std::numeric_limits<int>::max(), 1}, S(240)), PlatformError);
}

}  // namespace
