// What drawing the face at a new screen scale costs: the ten digits and the colon resampled at
// the cells' positions. Also prints how far the face drawn cell by cell lies from the whole 1x
// face resampled at once. Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "resources/artwork.h"
#include "tests/support/resample_picture.h"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 26;
constexpr std::array<int, 6> kDigitLeft = {20, 120, 291, 391, 562, 662};
constexpr std::array<int, 2> kColonLeft = {220, 491};
constexpr int kFaceWidth = 780;

struct Pictures {
  std::vector<Bitmap32> digits;
  Bitmap32 colon = artwork::DrawColon();
  Pictures() {
    for (int d = 0; d < 10; ++d) digits.push_back(artwork::DrawDigit(d));
  }
};

const Pictures& Artwork() {
  static const Pictures pictures;
  return pictures;
}

// The strip and the colon, each digit at the cell it would take in turn.
void BM_ResampleDigitsAndColon(benchmark::State& state) {
  const ScreenScale scale = ScreenScale::In120ths(static_cast<int>(state.range(0)));
  const Pictures& art = Artwork();
  for (auto _ : state) {
    for (std::size_t d = 0; d < art.digits.size(); ++d)
      benchmark::DoNotOptimize(ResamplePicture(
          art.digits[d].View(), {kDigitLeft[d % kDigitLeft.size()], 0}, scale, kLimit));
    benchmark::DoNotOptimize(ResamplePicture(art.colon.View(), {kColonLeft[0], 0}, scale, kLimit));
  }
}
BENCHMARK(BM_ResampleDigitsAndColon)
    ->Arg(150)
    ->Arg(180)
    ->Arg(210)
    ->Arg(240)
    ->Unit(benchmark::kMillisecond);

// A tick's redraw: one digit cell's area, widened by the filter's reach, from the whole face.
void BM_ResampleCellFromFace(benchmark::State& state) {
  const ScreenScale scale = ScreenScale::In120ths(static_cast<int>(state.range(0)));
  const Pictures& art = Artwork();
  Bitmap32 face(kFaceWidth, artwork::kDigitHeight);
  for (std::size_t i = 0; i < kDigitLeft.size(); ++i) face.Blit(art.digits[8], kDigitLeft[i], 0);
  const int reach = FilterReach(scale), left = kDigitLeft[5];
  const Rect area{left - reach, -reach, left + artwork::kDigitWidth + reach,
                  artwork::kDigitHeight + reach};
  for (auto _ : state) benchmark::DoNotOptimize(ResampleArea(face.View(), area, scale, kLimit));
}
BENCHMARK(BM_ResampleCellFromFace)
    ->Arg(150)
    ->Arg(180)
    ->Arg(210)
    ->Arg(240)
    ->Unit(benchmark::kMicrosecond);

// 12:34:56 drawn cell by cell against the whole face resampled at once: each cell resampled
// alone (its drawing runs to its right edge, so its edge mixes with black) and each cell's area,
// widened by the filter's reach, read from the whole 1x face.
void PrintSeams() {
  const Pictures& art = Artwork();
  const std::array<int, 6> shown = {1, 2, 3, 4, 5, 6};
  Bitmap32 face(kFaceWidth, artwork::kDigitHeight);
  for (std::size_t i = 0; i < shown.size(); ++i)
    face.Blit(art.digits[static_cast<std::size_t>(shown[i])], kDigitLeft[i], 0);
  for (int left : kColonLeft) face.Blit(art.colon, left, 0);

  std::printf("scale  cells resampled                     max diff.  values off by more than 1\n");
  for (int n : {150, 180, 210, 240}) {
    const ScreenScale scale = ScreenScale::In120ths(n);
    const ScaledPicture whole = ResamplePicture(face.View(), {0, 0}, scale, kLimit);
    const int reach = FilterReach(scale);
    for (const bool alone : {true, false}) {
      Bitmap32 cells(whole.pixels.Width(), whole.pixels.Height());
      const auto paste = [&](const Bitmap32& picture, int left) {
        const ScaledPicture out =
            alone ? ResamplePicture(picture.View(), {left, 0}, scale, kLimit)
                  : ResampleArea(face.View(),
                                 {left - reach, -reach, left + picture.Width() + reach,
                                  picture.Height() + reach},
                                 scale, kLimit);
        cells.Blit(out.pixels, out.at.x, out.at.y);
      };
      for (std::size_t i = 0; i < shown.size(); ++i)
        paste(art.digits[static_cast<std::size_t>(shown[i])], kDigitLeft[i]);
      for (int left : kColonLeft) paste(art.colon, left);
      int worst = 0;
      std::size_t off = 0;
      const auto a = whole.pixels.Bytes(), b = cells.Bytes();
      for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        worst = std::max(worst, d);
        off += d > 1 ? 1 : 0;
      }
      std::printf("%5.3f  %-34s %9d  %zu (of %zu)\n", n / 120.0,
                  alone ? "each cell alone" : "each cell and reach from the face", worst, off,
                  a.size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrintSeams();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
