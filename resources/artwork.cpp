#include "resources/artwork.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace artwork {

const std::array<int, kColumns> kColumnX = {0, 14, 28, 42, 56, 71, 85};
const std::array<int, kRows> kRowY = {10, 24, 39, 53, 67, 81, 96, 110, 124};

namespace {

// kGlyphs[d][row][column] is '#' where digit d lights the ball.
// clang-format off
constexpr std::array<std::array<const char*, kRows>, 10> kGlyphs = {{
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

using i64 = std::int64_t;

constexpr int kSub = 16;       // positions in 1/16 pixel
constexpr int kSamples = 8;    // 8 x 8 samples per pixel, at 1/16 + k/8
constexpr i64 kOne = 1 << 10;  // fixed point 1.0 of the normalised ball coordinates

// Tone scale: 0 darkest gold, 256 pale gold, 512 white.
struct Stop {
  int tone;
  int r, g, b;
};
constexpr Stop kTones[] = {
    {0, 58, 44, 0},       {130, 140, 116, 38},  {256, 192, 182, 122},
    {400, 238, 234, 204}, {512, 255, 255, 255},
};

struct Acc {
  int r = 0, g = 0, b = 0;
};

Acc ToneColour(int tone) {
  tone = std::clamp(tone, 0, 512);
  for (std::size_t i = 1; i < std::size(kTones); ++i) {
    const Stop& lo = kTones[i - 1];
    const Stop& hi = kTones[i];
    if (tone <= hi.tone) {
      const int span = hi.tone - lo.tone, k = tone - lo.tone;
      return {lo.r + ((hi.r - lo.r) * k + span / 2) / span,
              lo.g + ((hi.g - lo.g) * k + span / 2) / span,
              lo.b + ((hi.b - lo.b) * k + span / 2) / span};
    }
  }
  return {255, 255, 255};
}

// Tone of a lit ball at normalised position (u, v), u rightwards, v downwards, u² + v² <= 1.
// The light comes from the upper right: a broad near-white glow and a white core over the
// right half, the pale gold body on the left, darker gold towards the rim, most on the
// lower left.
int BallTone(i64 u, i64 v) {
  const i64 r2 = u * u + v * v;  // Q20
  i64 tone = 256;
  // Ellipse weight 1 - e for an ellipse centred at (hu, hv) with radii (au, av); Q20, >= 0.
  const auto ellipse = [u, v](i64 hu, i64 hv, i64 au, i64 av) {
    const i64 du = u - hu, dv = v - hv;
    const i64 e = du * du * kOne * kOne / (au * au) + dv * dv * kOne * kOne / (av * av);
    return std::max<i64>(0, kOne * kOne - e);
  };
  const i64 glow = ellipse(380, -180, 600, 780) >> 10;  // Q10
  tone += glow * glow * 230 >> 20;
  const i64 core = ellipse(400, -280, 360, 420) >> 10;
  tone += core * 400 >> 10;
  // Light thrown back from below: a faint lighter band along the lower rim.
  const i64 bounce = ellipse(120, 820, 560, 260) >> 10;
  tone += bounce * 110 >> 10;
  // Rim: darker towards the edge; the side away from the light darker still.
  const i64 r0 = 560 * 560;
  if (r2 > r0) {
    const i64 d = (r2 - r0) * kOne / (kOne * kOne - r0);                 // Q10, 0..1
    const i64 away = std::clamp<i64>((v - u) * 724 >> 10, -kOne, kOne);  // lower left +1
    const i64 depth = 160 + (away * 90 >> 10);
    tone -= d * d * depth >> 20;
  }
  return static_cast<int>(std::clamp<i64>(tone, 0, 512));
}

// A picture of shaded pixels, to be added onto a bitmap.
struct Patch {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<Acc> px;
  Acc& At(int x, int y) { return px[static_cast<std::size_t>((y - y0) * w + (x - x0))]; }
};

void AddPixel(Bitmap32& target, int x, int y, Acc c) {
  if (x < 0 || y < 0 || x >= target.Width() || y >= target.Height()) return;
  const Rgb old = target.GetRgb(x, y);
  target.SetPixel(x, y,
                  {static_cast<std::uint8_t>(std::clamp(old.r + c.r, 0, 255)),
                   static_cast<std::uint8_t>(std::clamp(old.g + c.g, 0, 255)),
                   static_cast<std::uint8_t>(std::clamp(old.b + c.b, 0, 255))},
                  target.GetAlpha(x, y));
}

void AddPatch(Bitmap32& target, const Patch& patch) {
  for (int y = 0; y < patch.h; ++y)
    for (int x = 0; x < patch.w; ++x)
      AddPixel(target, patch.x0 + x, patch.y0 + y,
               patch.px[static_cast<std::size_t>(y * patch.w + x)]);
}

// A shaded ball with centre (cx, cy) and radius `radius`, all in 1/16 pixel, over black.
Patch ShadeBall(int cx, int cy, int radius) {
  Patch patch;
  patch.x0 = (cx - radius) / kSub - 1;
  patch.y0 = (cy - radius) / kSub - 1;
  patch.w = (cx + radius) / kSub + 2 - patch.x0;
  patch.h = (cy + radius) / kSub + 2 - patch.y0;
  patch.px.resize(static_cast<std::size_t>(patch.w * patch.h));
  for (int py = patch.y0; py < patch.y0 + patch.h; ++py)
    for (int px = patch.x0; px < patch.x0 + patch.w; ++px) {
      Acc sum;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const i64 dx = px * kSub + 1 + 2 * sx - cx, dy = py * kSub + 1 + 2 * sy - cy;
          const i64 u = dx * kOne / radius, v = dy * kOne / radius;
          if (u * u + v * v > kOne * kOne) continue;
          const Acc c = ToneColour(BallTone(u, v));
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      constexpr int n = kSamples * kSamples;
      patch.At(px, py) = {(sum.r + n / 2) / n, (sum.g + n / 2) / n, (sum.b + n / 2) / n};
    }
  return patch;
}

// The arc in the upper-left quarter of a box, like the upper-left rim of a ball: a quarter
// circle of radius 5.5 around (6.5, 7.5) from (1, 7) up to (6, 2), 1 to 2 pixels thick,
// mirror-symmetric about its diagonal. Levels: 0 darkest edge .. 3 pale gold, 4 lighter.
struct ArcPixel {
  int x, y, level;
};
// clang-format off
constexpr ArcPixel kArc[] = {
                    {3, 2, 0}, {4, 2, 2}, {5, 2, 3}, {6, 2, 2},
         {2, 3, 1}, {3, 3, 4}, {4, 3, 3}, {5, 3, 1}, {6, 3, 0},
  {1, 4, 0}, {2, 4, 4}, {3, 4, 2},
  {1, 5, 2}, {2, 5, 3},
  {1, 6, 3}, {2, 6, 1},
  {1, 7, 2}, {2, 7, 0},
};
// clang-format on
constexpr Acc kArcColours[] = {
    {58, 44, 0}, {104, 90, 36}, {150, 138, 80}, {192, 182, 122}, {226, 220, 176},
};

// How the arc shows inside a lit ball: its colour and, per level, how much of it.
constexpr Acc kArcInBall = {104, 84, 20};
constexpr int kArcDarken[] = {40, 100, 180, 230, 230};

// Ball box: centre of pixel 7 of the 15 x 15 box, radius 6.75 pixels.
constexpr int kBallCentre = 7 * kSub + kSub / 2;
constexpr int kBallRadius = 108;

// The lit ball of a box at (0, 0), with its arc; the same for every box, so drawn once.
const Patch& LitBall() {
  static const Patch ball = [] {
    Patch p = ShadeBall(kBallCentre, kBallCentre, kBallRadius);
    // The darker-gold arc inside the upper-left quarter, on the pixels of the unlit arc.
    for (const ArcPixel& a : kArc) {
      Acc& c = p.At(a.x, a.y);
      const int k = kArcDarken[a.level];  // of 256
      c = {(c.r * (256 - k) + kArcInBall.r * k + 128) / 256,
           (c.g * (256 - k) + kArcInBall.g * k + 128) / 256,
           (c.b * (256 - k) + kArcInBall.b * k + 128) / 256};
    }
    return p;
  }();
  return ball;
}

}  // namespace

void DrawBall(Bitmap32& target, int x, int y) {
  Patch ball = LitBall();
  ball.x0 += x;
  ball.y0 += y;
  AddPatch(target, ball);
}

void DrawUnlitArc(Bitmap32& target, int x, int y) {
  for (const ArcPixel& p : kArc) AddPixel(target, x + p.x, y + p.y, kArcColours[p.level]);
}

Bitmap32 DrawDigit(int digit) {
  Bitmap32 out(kDigitWidth, kDigitHeight);
  const auto& glyph = kGlyphs.at(static_cast<std::size_t>(digit));
  for (std::size_t row = 0; row < kRows; ++row)
    for (std::size_t col = 0; col < kColumns; ++col) {
      if (glyph[row][col] == '#')
        DrawBall(out, kColumnX[col], kRowY[row]);
      else
        DrawUnlitArc(out, kColumnX[col], kRowY[row]);
    }
  return out;
}

Bitmap32 DrawColon() {
  Bitmap32 out(kColonWidth, kDigitHeight);
  for (std::size_t row = 0; row < kRows; ++row)
    for (std::size_t col = 0; col < kColonColumns; ++col) {
      const bool lit = (col == 2 || col == 3) && (row == 2 || row == 3 || row == 6 || row == 7);
      if (lit)
        DrawBall(out, kColumnX[col], kRowY[row]);
      else
        DrawUnlitArc(out, kColumnX[col], kRowY[row]);
    }
  return out;
}

namespace {

// The icon: a rounded black tile with a faint gold frame and a clock face of gold balls,
// twelve around a ring (the quarters larger) and two hands showing ten o'clock. 256 down to
// 48 pixels are drawn from one geometry; 32 and 16 pixels are laid out on the pixel grid.

// sin and cos of the twelve hour positions, times 1024, clockwise from twelve o'clock.
constexpr int kSin12[12] = {0, 512, 887, 1024, 887, 512, 0, -512, -887, -1024, -887, -512};
constexpr int kCos12[12] = {1024, 887, 512, 0, -512, -887, -1024, -887, -512, 0, 512, 887};

// Whether the point (x, y) lies in the rounded square from lo to hi with corner radius
// `radius`; lengths in 1/16 pixel.
bool InTile(i64 x, i64 y, int lo, int hi, int radius) {
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const i64 dx = std::max<i64>({lo + radius - x, x - (hi - radius), 0});
  const i64 dy = std::max<i64>({lo + radius - y, y - (hi - radius), 0});
  return dx * dx + dy * dy <= i64{radius} * radius;
}

// Coverage (0..64) of the rounded square at pixel (px, py).
int TileCover(int px, int py, int lo, int hi, int radius) {
  const i64 x0 = px * kSub, y0 = py * kSub, x1 = x0 + kSub, y1 = y0 + kSub;
  if (InTile(x0, y0, lo, hi, radius) && InTile(x1, y0, lo, hi, radius) &&
      InTile(x0, y1, lo, hi, radius) && InTile(x1, y1, lo, hi, radius))
    return kSamples * kSamples;  // the shape is convex: all of the pixel is inside
  int cover = 0;
  for (int sy = 0; sy < kSamples; ++sy)
    for (int sx = 0; sx < kSamples; ++sx)
      cover += InTile(x0 + 1 + 2 * sx, y0 + 1 + 2 * sy, lo, hi, radius);
  return cover;
}

// The tile with its faint gold frame, fully transparent outside.
Bitmap32 DrawTile(int size) {
  Bitmap32 out(size, size);
  out.Fill({0, 0, 0}, 0);
  const int lo = size * kSub / 64, hi = size * kSub - lo, radius = size * kSub * 5 / 32;
  const int frame = std::max(kSub, size * kSub / 96);  // frame width
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int outer = TileCover(x, y, lo, hi, radius);
      if (outer == 0) continue;
      const int inner = TileCover(x, y, lo + frame, hi - frame, radius - frame);
      // Frame colour: lighter at the top, darker at the bottom.
      const int top = 256 - y * 256 / size;
      const Acc rim = {40 + 50 * top / 256, 32 + 40 * top / 256, 8 + 12 * top / 256};
      const int f = outer - inner;  // frame share of the covered samples
      const Acc c = {(rim.r * f + outer / 2) / outer, (rim.g * f + outer / 2) / outer,
                     (rim.b * f + outer / 2) / outer};
      out.SetPixel(x, y,
                   {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                    static_cast<std::uint8_t>(c.b)},
                   static_cast<std::uint8_t>((outer * 255 + 32) / 64));
    }
  return out;
}

// A ball of the icon: centre at distance `dist` from the middle in direction `hour`
// (0..11), radius `r`; lengths in 1/256 of the icon.
struct IconBall {
  int hour, dist, r;
};
// clang-format off
constexpr IconBall kIconBalls[] = {
  // The ring: the quarters larger.
  {0, 94, 16}, {1, 94, 11}, {2, 94, 11}, {3, 94, 16}, {4, 94, 11}, {5, 94, 11},
  {6, 94, 16}, {7, 94, 11}, {8, 94, 11}, {9, 94, 16}, {10, 94, 11}, {11, 94, 11},
  // Minute hand towards twelve, hour hand towards ten, tapering; and the middle.
  {0, 26, 10}, {0, 45, 9}, {0, 62, 8},
  {10, 26, 10}, {10, 45, 9},
  {0, 0, 15},
};
// clang-format on

Bitmap32 DrawIconLarge(int size) {
  Bitmap32 out = DrawTile(size);
  const int mid = size * kSub / 2;
  for (const IconBall& b : kIconBalls) {
    const int cx = mid + b.dist * kSin12[b.hour] / 1024 * size * kSub / 256;
    const int cy = mid - b.dist * kCos12[b.hour] / 1024 * size * kSub / 256;
    AddPatch(out, ShadeBall(cx, cy, b.r * size * kSub / 256));
  }
  return out;
}

// The small icons are laid onto the pixel grid. 32 x 32: the ring and the middle as balls of
// 4 pixels (quarters, middle) and 2 pixels (the other hours) across, centred on pixel
// corners; the hands drawn pixel by pixel.
struct GridBall {
  int cx, cy, r16;  // centre in whole pixels (a pixel corner), radius in 1/16 pixel
};
// clang-format off
constexpr GridBall kIcon32Balls[] = {
  {16, 4, 34}, {28, 16, 34}, {16, 28, 34}, {4, 16, 34},
  {22, 6, 18}, {26, 10, 18}, {26, 22, 18}, {22, 26, 18},
  {10, 26, 18}, {6, 22, 18}, {6, 10, 18}, {10, 6, 18},
  {16, 16, 34},
};
// Pixel colours: W white, w near-white, P pale gold, g mid gold, d dark gold, '.' none.
constexpr const char* kIcon32Hands[] = {
  "................................",
  "................................",
  "................................",
  "................................",
  "................................",
  "................................",
  "................................",
  "...............gP...............",
  "...............Pw...............",
  ".........gP....Pw...............",
  ".........dgP...Pw...............",
  "..........dgP..Pw...............",
  "...........dgP.Pw...............",
  "............dgPPw...............",
};
// 16 x 16, all pixel by pixel: quarters and middle 2 x 2, the other hours single pixels.
constexpr const char* kIcon16[] = {
  "................",
  ".......Pw.......",
  "....g..gP..g....",
  "................",
  "..g....gP....g..",
  ".....P.Pw.......",
  "......PPw.......",
  ".Pw....PW....Pw.",
  ".gP....gP....gP.",
  "................",
  "................",
  "..g..........g..",
  "................",
  "....g..Pw..g....",
  ".......gP.......",
  "................",
};
// clang-format on

Acc PixelColour(char c) {
  switch (c) {
    case 'W':
      return {255, 255, 255};
    case 'w':
      return {236, 230, 196};
    case 'P':
      return {192, 182, 122};
    case 'g':
      return {150, 132, 64};
    case 'd':
      return {100, 80, 20};
    default:
      return {};
  }
}

void AddPixelArt(Bitmap32& target, std::span<const char* const> rows) {
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (int x = 0; rows[y][x] != 0; ++x)
      if (rows[y][x] != '.') AddPixel(target, x, static_cast<int>(y), PixelColour(rows[y][x]));
}

Bitmap32 DrawIcon32() {
  Bitmap32 out = DrawTile(32);
  for (const GridBall& b : kIcon32Balls) AddPatch(out, ShadeBall(b.cx * kSub, b.cy * kSub, b.r16));
  AddPixelArt(out, kIcon32Hands);
  return out;
}

Bitmap32 DrawIcon16() {
  Bitmap32 out = DrawTile(16);
  AddPixelArt(out, kIcon16);
  return out;
}

}  // namespace

Bitmap32 DrawIcon(int size) {
  if (size == 32) return DrawIcon32();
  if (size == 16) return DrawIcon16();
  return DrawIconLarge(size);
}

}  // namespace artwork
