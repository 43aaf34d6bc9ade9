#include "resources/artwork.h"

namespace artwork {

const std::array<int, kColumns> kColumnX = {0, 14, 28, 42, 56, 71, 85};
const std::array<int, kRows> kRowY = {10, 24, 39, 53, 67, 81, 95, 110, 124};

// clang-format off
const std::array<std::array<const char*, kRows>, 10> kGlyphs = {{
  {"..####.", ".#....#", ".#....#", ".#....#", ".#....#", ".#....#", ".#....#", ".#....#", "..####."},
  {"...#...", "..##...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", ".#####."},
  {"..####.", ".#....#", "......#", "......#", "..####.", ".#.....", ".#.....", ".#.....", ".######"},
  {".#####.", "......#", "......#", "......#", "..####.", "......#", "......#", "......#", ".#####."},
  {".....#.", "....##.", "...#.#.", "..#..#.", ".#...#.", ".######", ".....#.", ".....#.", ".....#."},
  {".#####.", ".#.....", ".#.....", ".#.....", ".#####.", "......#", "......#", "......#", ".#####."},
  {"..####.", ".#....#", ".#.....", ".#.....", ".#####.", ".#....#", ".#....#", ".#....#", "..####."},
  {".######", ".#....#", "......#", ".....#.", "....#..", "...#...", "...#...", "...#...", "...#..."},
  {"..####.", ".#....#", ".#....#", ".#....#", "..####.", ".#....#", ".#....#", ".#....#", "..####."},
  {"..####.", ".#....#", ".#....#", ".#....#", "..#####", "......#", "......#", "......#", "..####."},
}};
// clang-format on

// Placeholder shapes until the real shading is drawn.
void DrawBall(Bitmap32& target, int x, int y) {
  for (int dy = 1; dy < kBoxSize - 1; ++dy)
    for (int dx = 1; dx < kBoxSize - 1; ++dx) target.SetPixel(x + dx, y + dy, {192, 182, 122});
  target.SetPixel(x + 10, y + 5, {255, 255, 255});
}

void DrawUnlitArc(Bitmap32& target, int x, int y) {
  for (int i = 0; i < 7; ++i) target.SetPixel(x + i, y + 7 - i, {192, 182, 122});
}

Bitmap32 DrawDigit(int digit) {
  Bitmap32 out(kDigitWidth, kDigitHeight);
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kColumns; ++col) {
      if (kGlyphs[static_cast<std::size_t>(digit)][static_cast<std::size_t>(row)][col] == '#')
        DrawBall(out, kColumnX[static_cast<std::size_t>(col)], kRowY[static_cast<std::size_t>(row)]);
      else
        DrawUnlitArc(out, kColumnX[static_cast<std::size_t>(col)], kRowY[static_cast<std::size_t>(row)]);
    }
  return out;
}

Bitmap32 DrawColon() { return Bitmap32(71, 150); }
Bitmap32 DrawIcon(int size) { return Bitmap32(size, size); }

}  // namespace artwork
