// What splitting the clock's pictures into tiles and planning how the server builds them costs at
// start: the ten digits and the colon, at 1x and pixel-repeated at whole scales. Prints the time
// and, as counters, the bytes the split alone would send, its distinct tiles and copies, and the
// bytes and steps of the plan. Then, over a slow link at the scales that are not whole, where the
// bytes of the clock window's pictures go: the first face's, and each picture a tick adds after
// it, each with its size, how it was made and the bytes of its requests. Asserts nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "platform/x11/remote_pictures/picture_plan.h"
#include "platform/x11/remote_pictures/picture_tiles.h"
#include "platform/x11/remote_pictures/remote_pictures.h"
#include "platform/x11/remote_pictures/request_bytes.h"
#include "resources/artwork.h"
#include "tests/clock_on_null.h"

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

// Counts what the unit asks of the server, by the bytes of the requests on the wire.
class CountingServer : public remote_pictures::Server {
 public:
  remote_pictures::Surface NewSurface(int, int, std::uint32_t& request) override {
    request = ++requests;
    bytes += 16;  // CreatePixmap
    return next_++;
  }
  void FreeSurface(remote_pictures::Surface) override {}
  std::uint32_t Fill(remote_pictures::Surface, const Rect&, Rgb) override {
    bytes += remote_pictures::kFillBytes;
    return ++requests;
  }
  std::uint32_t Copy(remote_pictures::Surface, Point, remote_pictures::Surface,
                     const Rect&) override {
    ++copies;
    bytes += remote_pictures::kCopyBytes;
    return ++requests;
  }
  std::uint32_t Put(remote_pictures::Surface, PictureView pixels, Point) override {
    put += pixels.Bytes().size();
    bytes += remote_pictures::kPutImageHeader + pixels.Bytes().size();
    return ++requests;
  }
  std::uint32_t requests = 0;
  std::size_t bytes = 0, put = 0, copies = 0;

 private:
  remote_pictures::Surface next_ = 1;
};

std::size_t WholeBytes(PictureView p) {
  return remote_pictures::kPutImageHeader + p.Bytes().size();
}

void PrintMade(const char* when, PictureView p, const remote_pictures::Made& made,
               const CountingServer& server, const CountingServer& before) {
  std::printf("  %-6s %4d x %-4d %-7s bytes %7zu (put %7zu, copies %4zu; whole %7zu)\n", when,
              p.Width(), p.Height(),
              made.surface == 0 ? "whole"
              : made.from_tiles ? "tiles"
                                : "filled",
              made.surface == 0 ? WholeBytes(p) : server.bytes - before.bytes,
              server.put - before.put, server.copies - before.copies, WholeBytes(p));
}

// The clock window at `scale`: its first face made together, then 70 ticks (from 12:34:50, so
// that the minutes change too), each picture they add made on its own, over a slow link.
void FaceOverASlowLink(ScreenScale scale) {
  ClockOnNull window;
  window.backend->SetScale(scale);
  window.backend->PaintInvalidated();
  CountingServer server;
  remote_pictures::RemotePictures unit(
      server, [] { return std::make_unique<std::pmr::monotonic_buffer_resource>(); });
  unit.Use(scale);
  std::vector<PictureView> first;
  for (const auto& [id, picture] : window.backend->pictures) first.push_back(picture.View());
  std::printf("at %d/%d:\n", scale.Numerator(), scale.Denominator());
  CountingServer nothing;
  const std::vector<remote_pictures::Made> made = unit.MakeTogether(first, true);
  std::size_t face = server.bytes;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (made[i].surface == 0) face += WholeBytes(first[i]);
    if (made[i].surface == 0 || !made[i].from_tiles)
      PrintMade("face", first[i], made[i], nothing, nothing);
  }
  std::printf("  first face: %zu bytes (put %zu, copies %zu) for %zu pictures\n", face, server.put,
              server.copies, first.size());
  std::map<PictureId, bool> seen;
  for (const auto& [id, picture] : window.backend->pictures) seen[id] = true;
  std::size_t later = 0, count = 0;
  for (int second = 0; second < 70; ++second) {
    window.Tick();
    for (const auto& [id, held] : window.backend->pictures) {
      if (seen[id]) continue;
      seen[id] = true;
      const PictureView picture = held.View();
      const CountingServer before = server;
      const remote_pictures::Made m = unit.Make(picture, true);
      PrintMade("later", picture, m, server, before);
      later += m.surface == 0 ? WholeBytes(picture) : server.bytes - before.bytes;
      ++count;
    }
  }
  std::printf("  %zu pictures added later: %zu bytes\n", count, later);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const ScreenScale scale : {ScreenScale(3, 2), ScreenScale(2, 1)}) FaceOverASlowLink(scale);
  return 0;
}
