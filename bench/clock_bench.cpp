// What one second of the clock costs: Timer1Timer on the common path and at a change of hour,
// and drawing the whole digit strip. Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include "resources/artwork.h"
#include "zegar/zegar.h"

namespace {

class FixedClock final : public TLocalClock {
 public:
  TDateTime now = 0;
  TDateTime Now() const override { return now; }
};

// The window's clock cells, outside a window.
struct Face {
  FixedClock clock;
  TOkno okno;
  Face() {
    okno.UseClock(clock);
    okno.Cyfry = okno.Create<TImageList>();
    okno.Cyfry->Width = artwork::kDigitWidth;
    okno.Cyfry->Height = artwork::kDigitHeight;
    for (int d = 0; d < 10; ++d) okno.Cyfry->Add(artwork::DrawDigit(d));
    for (TImage* TOkno::*cell : {&TOkno::Cyfra10godz, &TOkno::Cyfra01godz, &TOkno::Cyfra10min,
                                 &TOkno::Cyfra01min, &TOkno::Cyfra10sek, &TOkno::Cyfra01sek}) {
      okno.*cell = okno.Create<TImage>();
      (okno.*cell)->Width = 100;
      (okno.*cell)->Height = 150;
    }
  }
};

void TickFrom(benchmark::State& state, int h, int m, int s) {
  Face face;
  face.clock.now = EncodeDateTime(2026, 12, 15, h, m, s, 0);
  for (auto _ : state) {
    state.PauseTiming();
    face.okno.FormCreate(nullptr);
    state.ResumeTiming();
    face.okno.Timer1Timer(nullptr);
  }
}

void BM_TickCommon(benchmark::State& state) {
  TickFrom(state, 12, 34, 51);
}
void BM_TickHourChange(benchmark::State& state) {
  TickFrom(state, 9, 59, 59);
}

// A day's ticks in a row: the average cost of a second.
void BM_TickAverage(benchmark::State& state) {
  Face face;
  face.okno.FormCreate(nullptr);
  for (auto _ : state) face.okno.Timer1Timer(nullptr);
}

void BM_DrawStrip(benchmark::State& state) {
  for (auto _ : state)
    for (int d = 0; d < 10; ++d) benchmark::DoNotOptimize(artwork::DrawDigit(d));
}

BENCHMARK(BM_TickCommon);
BENCHMARK(BM_TickHourChange);
BENCHMARK(BM_TickAverage);
BENCHMARK(BM_DrawStrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
