// The clock counter and its redraws, on six cells that are not yet in a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "resources/artwork.h"
#include "test_clock.h"
#include "zegar/zegar.h"

namespace {

// Stands in for the window: records which cell repainted, and with which digit.
class RecordingParent : public TControl {
 public:
  // While this is null nothing is recorded. SetUp sets it last, and the day-long test sets it back
  // to null.
  std::vector<std::string>* log = nullptr;
  const std::vector<Bitmap32>* digits = nullptr;
  std::vector<TImage*> cells;

 protected:
  // A repaint arrives only as a rectangle, so the cell is found by equal bounds and its digit by
  // comparing its pixels with the ten reference pictures. This works because the cells stand at
  // lefts 0 to 500 in steps of 100, so no two have the same bounds.
  void InvalidateArea(const Rect& area) override {
    if (log == nullptr) return;
    for (TImage* cell : cells) {
      if (cell->BoundsRect() != area) continue;
      const TGraphic* g = cell->Picture()->Graphic();
      if (g == nullptr || g->Pixels().Empty()) return;  // the new, still empty bitmap
      for (std::size_t d = 0; d < digits->size(); ++d)
        if ((*digits)[d] == g->Pixels()) {
          log->push_back(cell->Name() + ":" + std::to_string(d));
          return;
        }
      // Pixels that match no digit are logged as well, so a wrong picture fails the comparison
      // with the expected list instead of passing unnoticed.
      log->push_back(cell->Name() + ":?");
    }
  }
};

// Builds the form by hand, without its window. A test sets clock.now, calls FormCreate and then
// timer events, and checks two things: the log, which holds the repaints in order, and Shown(),
// which holds the final picture.
class ClockFace : public ::testing::Test {
 protected:
  void SetUp() override {
    okno.UseClock(clock);
    okno.Cyfry = okno.Create<TImageList>();
    okno.Cyfry->Width = artwork::kDigitWidth;
    okno.Cyfry->Height = artwork::kDigitHeight;
    for (int d = 0; d < 10; ++d) {
      // The same pictures go into the image list and into the reference set, so a digit drawn from
      // the list can be recognised by its pixels.
      digits.push_back(artwork::DrawDigit(d));
      okno.Cyfry->Add(digits.back());
    }
    int left = 0;
    // The order is left to right on the face, tens before units. Shown() reads the cells in this
    // order, and FormCreate is expected to draw in it.
    for (auto [member, name] : {std::pair{&TOkno::Cyfra10godz, "Cyfra10godz"},
                                {&TOkno::Cyfra01godz, "Cyfra01godz"},
                                {&TOkno::Cyfra10min, "Cyfra10min"},
                                {&TOkno::Cyfra01min, "Cyfra01min"},
                                {&TOkno::Cyfra10sek, "Cyfra10sek"},
                                {&TOkno::Cyfra01sek, "Cyfra01sek"}}) {
      TImage* cell = okno.Create<TImage>();
      cell->SetName(name);
      cell->Left = left;
      cell->Width = 100;
      cell->Height = 150;
      cell->SetParent(&parent);
      left += 100;
      // The form's handlers reach the cells through these fields, so they must be set before
      // FormCreate runs.
      okno.*member = cell;
      parent.cells.push_back(cell);
    }
    parent.digits = &digits;
    // Connected only after the cells are placed, so a repaint caused by the set-up itself leaves
    // no entry in the log.
    parent.log = &log;
  }

  // Reads the time back from the pixels. A cell with no graphic, or with an unknown picture, gives
  // a space.
  std::string Shown() {
    std::string s;
    for (TImage* cell : parent.cells) {
      const TGraphic* g = cell->Picture()->Graphic();
      char c = ' ';
      for (std::size_t d = 0; g != nullptr && d < digits.size(); ++d)
        if (digits[d] == g->Pixels()) c = static_cast<char>('0' + d);
      s += c;
      // The length already counts the colons: "07" has 2 characters and becomes "07:", then
      // "07:05" has 5 and becomes "07:05:".
      if (s.size() == 2 || s.size() == 5) s += ':';
    }
    return s;
  }

  // One timer event a second after the last, the clock moving on with it.
  void Tick() {
    // The clock must move first, because the handler shows the time it reads during the event.
    clock.Advance(1);
    okno.Timer1Timer(okno.Timer1);
  }

  // The form keeps reading this object after UseClock, so assigning clock.now steers it. Declared
  // before okno, it also outlives it.
  FixedClock clock;
  TOkno okno;
  RecordingParent parent;
  std::vector<Bitmap32> digits;
  std::vector<std::string> log;
};

TEST_F(ClockFace, CellsAreEmptyBeforeFormCreate) {
  for (TImage* cell : parent.cells) EXPECT_EQ(cell->Picture()->Graphic(), nullptr);
}

TEST_F(ClockFace, FormCreateShowsAllSixDigitsTensFirst) {
  // Every part is below ten, so the expected log also proves that leading zeros are drawn.
  clock.now = (EncodeDateTime(2026, 12, 15, 7, 5, 3, 0));
  okno.FormCreate(&okno);
  EXPECT_EQ(log, (std::vector<std::string>{"Cyfra10godz:0", "Cyfra01godz:7", "Cyfra10min:0",
                                           "Cyfra01min:5", "Cyfra10sek:0", "Cyfra01sek:3"}));
  EXPECT_EQ(Shown(), "07:05:03");
  for (TImage* cell : parent.cells) {
    const Bitmap32& px = cell->Picture()->Graphic()->Pixels();
    EXPECT_EQ(px.Width(), 100);
    EXPECT_EQ(px.Height(), 150);
  }
}

struct TickCase {
  // The row with 999 ms and no ticks expects 12:00:00, so the milliseconds must not round the time
  // up.
  int h, m, s, ms;
  int ticks;
  std::vector<std::string> redraws;  // in order, after FormCreate
  const char* shown;
};

void PrintTo(const TickCase& c, std::ostream* os) {
  *os << c.h << ':' << c.m << ':' << c.s << '.' << c.ms << " +" << c.ticks;
}

class Ticks : public ClockFace, public ::testing::WithParamInterface<TickCase> {};

TEST_P(Ticks, RedrawExactlyTheCellsThatChangeInOrder) {
  const TickCase& c = GetParam();
  clock.now = (EncodeDateTime(2026, 12, 15, c.h, c.m, c.s, c.ms));
  okno.FormCreate(&okno);
  // Drops the six entries FormCreate made, leaving only the redraws caused by ticks.
  log.clear();
  for (int i = 0; i < c.ticks; ++i) Tick();
  EXPECT_EQ(log, c.redraws);
  EXPECT_EQ(Shown(), c.shown);
}

// The common tail when an hour ends: minutes and seconds go from 59 to 00, units before tens. At
// 19:59:59 the hour cells come first, 0 and then 2, followed by these four.
const std::vector<std::string> kAllZero = {"Cyfra01min:0", "Cyfra10min:0", "Cyfra01sek:0",
                                           "Cyfra10sek:0"};
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ticks,
    ::testing::Values(
        TickCase{12, 34, 56, 0, 1, {"Cyfra01sek:7"}, "12:34:57"},
        TickCase{12, 34, 59, 0, 1, {"Cyfra01min:5", "Cyfra01sek:0", "Cyfra10sek:0"}, "12:35:00"},
        TickCase{12,
                 39,
                 59,
                 0,
                 1,
                 {"Cyfra01min:0", "Cyfra10min:4", "Cyfra01sek:0", "Cyfra10sek:0"},
                 "12:40:00"},
        TickCase{9, 59, 59, 0, 1, Join({"Cyfra01godz:0", "Cyfra10godz:1"}, kAllZero), "10:00:00"},
        TickCase{19, 59, 59, 0, 1, Join({"Cyfra01godz:0", "Cyfra10godz:2"}, kAllZero), "20:00:00"},
        TickCase{22, 59, 59, 0, 1, Join({"Cyfra01godz:3"}, kAllZero), "23:00:00"},
        TickCase{23, 59, 59, 0, 1, Join({"Cyfra01godz:0", "Cyfra10godz:0"}, kAllZero), "00:00:00"},
        TickCase{12, 0, 0, 999, 0, {}, "12:00:00"},
        TickCase{12,
                 34,
                 8,
                 0,
                 3,
                 {"Cyfra01sek:9", "Cyfra01sek:0", "Cyfra10sek:1", "Cyfra01sek:1"},
                 "12:34:11"}),
    [](const ::testing::TestParamInfo<TickCase>& info) {
      // Test names may hold only letters, digits and underscores, so the time is written without
      // colons, as in From123456_000ms_1Ticks.
      const TickCase& c = info.param;
      char name[40];
      std::snprintf(name, sizeof name, "From%02d%02d%02d_%03dms_%dTicks", c.h, c.m, c.s, c.ms,
                    c.ticks);
      return std::string(name);
    });

TEST_F(ClockFace, ADayOfTicksComesBackToTheStart) {
  // Without a log the parent returns at once, which spares the pixel comparisons and a very long
  // list.
  parent.log = nullptr;
  clock.now = (EncodeDateTime(2026, 12, 15, 0, 0, 0, 0));
  okno.FormCreate(&okno);
  // A copy, so the redraws that follow cannot change what the last line compares with.
  const Bitmap32 units_before = okno.Cyfra01sek->Picture()->Graphic()->Pixels();
  // A day has 86,400 seconds: one tick fewer reaches 23:59:59, and the next must wrap to midnight.
  for (int i = 0; i < 86'399; ++i) Tick();
  EXPECT_EQ(Shown(), "23:59:59");
  Tick();
  EXPECT_EQ(Shown(), "00:00:00");
  EXPECT_EQ(okno.Cyfra01sek->Picture()->Graphic()->Pixels(), units_before);
}

// A tick shows the local clock's time, whatever the count expected: each cell whose digit
// changed is drawn exactly once, with its final digit, hours before minutes before seconds and
// units before tens; a cell whose digit stays is not drawn.
struct FollowCase {
  const char* name;
  int h, m, s;     // shown before the tick
  int lh, lm, ls;  // the local time the tick reads
  std::vector<std::string> redraws;
};

void PrintTo(const FollowCase& c, std::ostream* os) {
  *os << c.name;
}

class Follows : public ClockFace, public ::testing::WithParamInterface<FollowCase> {};

// The clock is set directly instead of through Tick(), so it can jump either way or stand still.
// Both times carry the same date, even in the row that crosses midnight, because only the time of
// day is compared.
TEST_P(Follows, TheLocalClockDrawingEachChangedCellOnce) {
  const FollowCase& c = GetParam();
  clock.now = EncodeDateTime(2026, 10, 25, c.h, c.m, c.s, 0);
  okno.FormCreate(&okno);
  log.clear();
  clock.now = EncodeDateTime(2026, 10, 25, c.lh, c.lm, c.ls, 0);
  okno.Timer1Timer(okno.Timer1);
  EXPECT_EQ(log, c.redraws);
  // Eight characters for the time and one for the terminating zero.
  char want[9];
  std::snprintf(want, sizeof want, "%02d:%02d:%02d", c.lh, c.lm, c.ls);
  EXPECT_EQ(Shown(), want);
}

// Used alone when the hour digits stay the same, as from 02:59:59 to 02:00:00, and after the
// changed hour cells otherwise.
const std::vector<std::string> kHourCarry = {"Cyfra01min:0", "Cyfra10min:0", "Cyfra01sek:0",
                                             "Cyfra10sek:0"};

INSTANTIATE_TEST_SUITE_P(
    Table, Follows,
    ::testing::Values(
        FollowCase{"ordinary_tick", 12, 34, 56, 12, 34, 57, {"Cyfra01sek:7"}},
        // 03:00 summer time becomes 02:00 winter time: the hour cells keep their 0 2.
        FollowCase{"summer_time_ends", 2, 59, 59, 2, 0, 0, kHourCarry},
        FollowCase{"summer_time_begins", 1, 59, 59, 3, 0, 0, Join({"Cyfra01godz:3"}, kHourCarry)},
        FollowCase{"step_forward_3h30",
                   12,
                   34,
                   56,
                   16,
                   4,
                   57,
                   {"Cyfra01godz:6", "Cyfra10min:0", "Cyfra01sek:7"}},
        FollowCase{"step_back_10min", 12, 34, 56, 12, 24, 57, {"Cyfra10min:2", "Cyfra01sek:7"}},
        FollowCase{
            "step_across_midnight",
            23,
            59,
            50,
            0,
            0,
            20,
            {"Cyfra01godz:0", "Cyfra10godz:0", "Cyfra01min:0", "Cyfra10min:0", "Cyfra10sek:2"}},
        // From UTC to Europe/Warsaw in winter.
        FollowCase{"new_time_zone", 12, 34, 56, 13, 34, 57, {"Cyfra01godz:3", "Cyfra01sek:7"}},
        FollowCase{"lost_tick", 12, 34, 56, 12, 34, 58, {"Cyfra01sek:8"}},
        FollowCase{"doubled_tick", 12, 34, 56, 12, 34, 56, {}}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

}  // namespace
