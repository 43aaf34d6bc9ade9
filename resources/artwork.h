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

// Top-left corners of the ball boxes.
extern const std::array<int, kColumns> kColumnX;
extern const std::array<int, kRows> kRowY;

// kGlyphs[d][row][column] is '#' where digit d lights the ball.
extern const std::array<std::array<const char*, kRows>, 10> kGlyphs;

// A lit ball or an unlit arc in the 15 x 15 box whose top-left corner is (x, y).
void DrawBall(Bitmap32& target, int x, int y);
void DrawUnlitArc(Bitmap32& target, int x, int y);

Bitmap32 DrawDigit(int digit);  // 100 x 150, opaque
Bitmap32 DrawColon();           // 71 x 150, opaque
Bitmap32 DrawIcon(int size);    // size x size, with alpha

}  // namespace artwork
