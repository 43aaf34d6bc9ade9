// What splitting the clock's pictures into tiles and planning how the server builds them costs at
// start: the ten digits and the colon, at 1x and pixel-repeated at whole scales. Prints the time
// and, as counters, the bytes the split alone would send, its distinct tiles and copies, and the
// bytes and steps of the plan. Asserts nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/x11/remote_pictures/picture_plan.h"
#include "platform/x11/remote_pictures/picture_tiles.h"
#include "resources/artwork.h"

namespace {

Bitmap32 Repeated(const Bitmap32& b, int scale) {
  if (scale == 1) return b;
  Bitmap32 out(b.Width() * scale, b.Height() * scale);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.GetRgb(x / scale, y / scale));
  return out;
}

void BM_SplitClockPictures(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  std::vector<Bitmap32> pictures;
  for (int d = 0; d < 10; ++d) pictures.push_back(Repeated(artwork::DrawDigit(d), scale));
  pictures.push_back(Repeated(artwork::DrawColon(), scale));
  std::vector<PictureView> views;
  for (const Bitmap32& p : pictures) views.push_back(p.View());
  picture_tiles::Split split;
  picture_plan::Plan plan;
  for (auto _ : state) {
    split = picture_tiles::SplitPictures(views);
    plan = picture_plan::PlanPictures(split, views);
    benchmark::DoNotOptimize(plan);
  }
  std::size_t copies = 0, whole = 0;
  for (const auto& p : split.pictures) {
    copies += p ? p->size() : 0;
    whole += p ? 0 : 1;
  }
  state.counters["bytes"] = static_cast<double>(picture_tiles::SplitBytes(split, views));
  state.counters["tiles"] = static_cast<double>(split.tiles.size());
  state.counters["copies"] = static_cast<double>(copies);
  state.counters["whole"] = static_cast<double>(whole);
  state.counters["planned"] = static_cast<double>(picture_plan::PlanBytes(plan, views));
  state.counters["steps"] = static_cast<double>(plan.steps.size());
}
BENCHMARK(BM_SplitClockPictures)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
