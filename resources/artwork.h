// The clock's artwork, drawn from the ball grid: digits, colon and application icon.
#pragma once

#include <array>

#include "platform/bitmap.h"

namespace artwork {

inline constexpr int kDigitWidth = 100;
inline constexpr int kDigitHeight = 150;
inline constexpr int kBoxSize = 15;
inline constexpr int kColumns = 7;
inline constexpr int kRows = 9;
inline constexpr int kColonWidth = 71;
inline constexpr int kColonColumns = 5;  // the colon uses the first five grid columns

// Top-left corners of the ball boxes.
extern const std::array<int, kColumns> kColumnX;
extern const std::array<int, kRows> kRowY;

// A lit ball or an unlit arc in the 15 x 15 box whose top-left corner is (x, y). Both add
// their light onto what is there (saturating), so that the edge pixel that neighbouring
// boxes share sums the two balls' edges; draw onto black, each box once. The ball covers
// the whole box (x .. x + 14); the arc lies within x + 1 .. x + 6, y + 2 .. y + 7.
void DrawBall(Bitmap32& target, int x, int y);
void DrawUnlitArc(Bitmap32& target, int x, int y);

Bitmap32 DrawDigit(int digit);  // 100 x 150, opaque, digit 0..9
Bitmap32 DrawColon();           // 71 x 150, opaque
// size x size, with alpha; 256, 128, 64 and 48 from one geometry, 32 and 16 laid out on the
// pixel grid (any other size is drawn from the geometry too).
Bitmap32 DrawIcon(int size);

// All drawing is integer arithmetic: the same bytes on every machine and compiler.

}  // namespace artwork
