// The artwork: digit pictures, colon picture and application icon, checked from their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "resources/artwork.h"

namespace {

using artwork::kColumnX;
using artwork::kRowY;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kPaleGold{192, 182, 122};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kDarkestGold{58, 44, 0};

// The ten digits side by side as their lit balls ('#') should show: grid rows 0..8 from the top,
// in each the digits 0..9, grid columns 0..6 each.
constexpr std::array<const char*, 9> kDigitsLit = {
    "..####. ...#... ..####. .#####. .....#. .#####. ..####. .###### ..####. ..####.",
    ".#....# ..##... .#....# ......# ....##. .#..... .#....# .#....# .#....# .#....#",
    ".#....# ...#... ......# ......# ...#.#. .#..... .#..... ......# .#....# .#....#",
    ".#....# ...#... ......# ......# ..#..#. .#..... .#..... .....#. .#....# .#....#",
    ".#....# ...#... ..####. ..####. .#...#. .#####. .#####. ....#.. ..####. ..#####",
    ".#....# ...#... .#..... ......# .###### ......# .#....# ...#... .#....# ......#",
    ".#....# ...#... .#..... ......# .....#. ......# .#....# ...#... .#....# ......#",
    ".#....# ...#... .#..... ......# .....#. ......# .#....# ...#... .#....# ......#",
    "..####. .#####. .###### .#####. .....#. .#####. ..####. ...#... ..####. ..####.",
};
// Whether digit d lights the ball at grid `row` and `column`, as the lines above say.
bool Lit(int d, std::size_t row, std::size_t column) {
  return kDigitsLit[row][static_cast<std::size_t>(d) * 8 + column] == '#';
}
// The colon: columns 0..4.
constexpr std::array<const char*, 9> kColonLit = {
    ".....", ".....", "..##.", "..##.", ".....", ".....", "..##.", "..##.", ".....",
};

bool Has(const Bitmap32& b, int x0, int y0, int x1, int y1, Rgb colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (b.GetRgb(x, y) == colour) return true;
  return false;
}

// Reads the lit positions back: a box whose inside (its edge pixels, shared with the
// neighbours, left out) holds white is lit, and then must hold pale gold too.
std::array<std::string, 9> ReadGrid(const Bitmap32& b, int columns) {
  std::array<std::string, 9> rows;
  for (int row = 0; row < 9; ++row)
    for (int col = 0; col < columns; ++col) {
      const int x = kColumnX[static_cast<std::size_t>(col)],
                y = kRowY[static_cast<std::size_t>(row)];
      const bool white = Has(b, x + 1, y + 1, x + 13, y + 13, kWhite);
      const bool pale = Has(b, x + 1, y + 1, x + 13, y + 13, kPaleGold);
      EXPECT_TRUE(pale) << "no pale gold at row " << row << " column " << col;
      rows[static_cast<std::size_t>(row)] += white ? '#' : '.';
    }
  return rows;
}

// The bounding box of the non-black pixels: {x0, y0, x1, y1}.
std::array<int, 4> InkBounds(const Bitmap32& b) {
  std::array<int, 4> box = {b.Width(), b.Height(), -1, -1};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetRgb(x, y) != kBlack)
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

void ExpectOpaque(const Bitmap32& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.GetAlpha(x, y), 255) << x << "," << y;
}

// Box edges of the ball grid; where a column or row has two, the artwork may use either.
TEST(Artwork, GridPositions) {
  const std::array<std::vector<int>, 7> allowed_x = {{{0}, {14}, {28}, {42}, {56, 57}, {71}, {85}}};
  const std::array<std::vector<int>, 9> allowed_y = {
      {{10}, {24, 25}, {39}, {53}, {67}, {81}, {95, 96}, {110}, {124}}};
  const auto expect_among = [](const auto& chosen, const auto& allowed, const char* what) {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const auto& may = allowed[i];
      EXPECT_NE(std::find(may.begin(), may.end(), chosen[i]), may.end())
          << what << " " << i << " at " << chosen[i];
      // Neighbouring boxes overlap by their edge pixel or touch.
      if (i > 0) {
        const int step = chosen[i] - chosen[i - 1];
        EXPECT_TRUE(step == 14 || step == 15) << what << " " << i << " step " << step;
      }
    }
  };
  expect_among(kColumnX, allowed_x, "column");
  expect_among(kRowY, allowed_y, "row");
}

// The lit balls read back from the ten pictures drawn, set side by side as above.
TEST(Artwork, DigitsShowTheirGlyphs) {
  std::array<std::string, 9> shown;
  for (int d = 0; d < 10; ++d) {
    SCOPED_TRACE("digit " + std::to_string(d));
    const Bitmap32 pic = artwork::DrawDigit(d);
    ASSERT_EQ(pic.Width(), 100);
    ASSERT_EQ(pic.Height(), 150);
    ExpectOpaque(pic);
    const auto rows = ReadGrid(pic, 7);
    for (std::size_t row = 0; row < 9; ++row) shown[row] += (d > 0 ? " " : "") + rows[row];
    // Black bands above and below, black column 0; ink only in x 1..99, y 10..138.
    const auto box = InkBounds(pic);
    EXPECT_GE(box[0], 1);
    EXPECT_GE(box[1], 10);
    EXPECT_LE(box[3], 138);
  }
  for (std::size_t row = 0; row < 9; ++row) EXPECT_EQ(shown[row], kDigitsLit[row]) << "row " << row;
}

TEST(Artwork, UnlitArc) {
  Bitmap32 b(30, 30);
  artwork::DrawUnlitArc(b, 5, 5);
  int pixels = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) pixels += b.GetRgb(x, y) != kBlack;
  EXPECT_GE(pixels, 15);
  EXPECT_LE(pixels, 28);
  EXPECT_TRUE(Has(b, 0, 0, 29, 29, kPaleGold));
  EXPECT_TRUE(Has(b, 0, 0, 29, 29, kDarkestGold));
  EXPECT_FALSE(Has(b, 0, 0, 29, 29, kWhite));
  // In the upper-left quarter, from about (0, 7) to (6, 1), at x >= 1 and y >= 2.
  EXPECT_EQ(InkBounds(b), (std::array<int, 4>{5 + 1, 5 + 2, 5 + 6, 5 + 7}));
}

TEST(Artwork, UnlitPositionsOfTheDigitsShowTheArc) {
  Bitmap32 arc(15, 15);
  artwork::DrawUnlitArc(arc, 0, 0);
  for (int d = 0; d < 10; ++d) {
    const Bitmap32 pic = artwork::DrawDigit(d);
    for (std::size_t row = 0; row < 9; ++row)
      for (std::size_t col = 0; col < 7; ++col) {
        if (Lit(d, row, col)) continue;
        // The arc's own part of the box (x 1..8, y 1..8) is the arc and nothing else.
        for (int y = 1; y <= 8; ++y)
          for (int x = 1; x <= 8; ++x)
            ASSERT_EQ(pic.GetRgb(kColumnX[col] + x, kRowY[row] + y), arc.GetRgb(x, y))
                << "digit " << d << " row " << row << " column " << col;
      }
  }
}

TEST(Artwork, Colon) {
  const Bitmap32 pic = artwork::DrawColon();
  ASSERT_EQ(pic.Width(), 71);
  ASSERT_EQ(pic.Height(), 150);
  ExpectOpaque(pic);
  const auto rows = ReadGrid(pic, 5);
  for (std::size_t row = 0; row < 9; ++row) EXPECT_EQ(rows[row], kColonLit[row]) << "row " << row;
  const auto box = InkBounds(pic);
  EXPECT_GE(box[0], 1);
  EXPECT_GE(box[1], 12);
  EXPECT_LE(box[2], 64);
  EXPECT_LE(box[3], 131);
  // The lit balls cover x 28..56 with y 39..67 and 96..124.
  for (const int y : {39, 67, 96, 124}) EXPECT_NE(pic.GetRgb(35, y), kBlack) << y;
  for (const int x : {28, 56}) EXPECT_NE(pic.GetRgb(x, 46), kBlack) << x;
}

TEST(Artwork, Icons) {
  for (const int size : {256, 128, 64, 48, 32, 16}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Bitmap32 icon = artwork::DrawIcon(size);
    ASSERT_EQ(icon.Width(), size);
    ASSERT_EQ(icon.Height(), size);
    // Transparent corner, partly transparent edge, opaque middle, and gold on it.
    EXPECT_EQ(icon.GetAlpha(0, 0), 0);
    int partial = 0, gold = 0, white = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::uint8_t a = icon.GetAlpha(x, y);
        partial += a > 0 && a < 255;
        const Rgb c = icon.GetRgb(x, y);
        gold += a == 255 && c.r > 150 && c.r > c.b + 40;
        white += a == 255 && c.r > 230 && c.g > 225 && c.b > 190;
      }
    EXPECT_GT(partial, 0);
    EXPECT_EQ(icon.GetAlpha(size / 2, size / 2), 255);
    EXPECT_GE(gold, size * size / 64);
    EXPECT_GT(white, 0);
  }
}

TEST(Artwork, Deterministic) {
  for (int d = 0; d < 10; ++d) EXPECT_EQ(artwork::DrawDigit(d), artwork::DrawDigit(d));
  EXPECT_EQ(artwork::DrawColon(), artwork::DrawColon());
  for (const int size : {256, 128, 64, 48, 32, 16})
    EXPECT_EQ(artwork::DrawIcon(size), artwork::DrawIcon(size));
  // A ball on black is the same wherever it is drawn.
  Bitmap32 a(40, 40), b(40, 40);
  artwork::DrawBall(a, 3, 4);
  artwork::DrawBall(b, 20, 21);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(a.GetRgb(3 + x, 4 + y), b.GetRgb(20 + x, 21 + y));
}

}  // namespace
