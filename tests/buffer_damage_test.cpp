// What each of the Wayland window's two buffers lacks, round by round, as the backend paints,
// the compositor holds and releases the buffers, and the client changes areas.
#include "platform/wayland/buffer_damage.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr Rect kWhole{0, 0, 100, 20};
constexpr Rect kA{0, 0, 10, 10}, kB{20, 0, 30, 10}, kC{40, 5, 50, 15};

// One step: 'n' new buffers, 'c' a change, 'a' all changed, 'p' a paint round (the buffer
// painted is then held), 'i' a paint round during which `area` changes, 'r' the compositor
// releases buffer `buffer`.
struct Step {
  char what;
  Rect area{};
  int buffer = 0;
};

struct DamageCase {
  const char* name;
  std::vector<Step> steps;
  // After the last paint round: the buffer it chose (-1: none free), what it painted, what it
  // damaged; then what each buffer lacks and whether changes wait.
  int target;
  std::vector<Rect> paint, changed;
  std::array<std::vector<Rect>, 2> missing;
  bool waiting = false;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

// A first round that shows buffer 0 whole, then `count` rounds into buffer 0 (released each
// time) while buffer 1, shown once, stays held: each round's change is one more that buffer 1
// lacks.
std::vector<Step> RoundsWhileOneIsHeld(int count) {
  std::vector<Step> steps = {{'n'}, {'a'}, {'p'}, {'c', kA}, {'p'}};
  for (int i = 0; i < count; ++i) {
    steps.push_back({'r', {}, 0});
    steps.push_back({'c', {i * 5, 15, i * 5 + 2, 17}});
    steps.push_back({'p'});
  }
  return steps;
}

std::vector<Rect> Bands(int count) {
  std::vector<Rect> bands;
  for (int i = 0; i < count; ++i) bands.push_back({i * 5, 15, i * 5 + 2, 17});
  return bands;
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, EachBufferCatchesUpWithWhatItMissed) {
  BufferDamage damage;
  damage.SetClientSize(kWhole.right, kWhole.bottom);
  std::array<bool, 2> held = {false, false};
  int target = -1;
  BufferDamage::Round round;
  for (const Step& step : GetParam().steps) {
    switch (step.what) {
      case 'n':
        damage.NewBuffers();
        held = {false, false};
        break;
      case 'c':
        damage.Change(step.area);
        break;
      case 'a':
        damage.ChangeAll();
        break;
      case 'p':
      case 'i':
        target = damage.Target(held);
        round = {};
        if (target < 0) break;
        round = damage.Take(target);
        if (step.what == 'i') damage.Change(step.area);
        damage.Shown(target, round.changed);
        held[static_cast<std::size_t>(target)] = true;
        break;
      case 'r':
        held[static_cast<std::size_t>(step.buffer)] = false;
        break;
    }
  }
  const DamageCase& c = GetParam();
  EXPECT_EQ(target, c.target);
  EXPECT_EQ(round.paint, c.paint);
  EXPECT_EQ(round.changed, c.changed);
  EXPECT_EQ(damage.Missing(0), c.missing[0]);
  EXPECT_EQ(damage.Missing(1), c.missing[1]);
  EXPECT_EQ(damage.Changed(), c.waiting);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Damage,
    ::testing::Values(
        DamageCase{"new_buffers_are_painted_whole",
                   {{'n'}, {'a'}, {'p'}},
                   0,
                   {kWhole},
                   {kWhole},
                   {{{}, {kWhole}}}},
        DamageCase{"the_buffer_shown_last_lacks_nothing",
                   {{'n'}, {'a'}, {'p'}, {'r', {}, 0}, {'c', kA}, {'p'}},
                   0,
                   {kA},
                   {kA},
                   {{{}, {kWhole}}}},
        DamageCase{"the_other_buffer_catches_up",
                   {{'n'}, {'a'}, {'p'}, {'c', kA}, {'p'}, {'r', {}, 0}, {'c', kB}, {'p'}},
                   0,
                   {kA, kB},
                   {kB},
                   {{{}, {kB}}}},
        DamageCase{
            "of_two_free_the_one_lacking_least",
            {{'n'}, {'a'}, {'p'}, {'c', kA}, {'p'}, {'r', {}, 0}, {'r', {}, 1}, {'c', kB}, {'p'}},
            1,
            {kB},
            {kB},
            {{{kA, kB}, {}}}},
        DamageCase{"both_held_the_changes_wait",
                   {{'n'}, {'a'}, {'p'}, {'c', kA}, {'p'}, {'c', kB}, {'p'}},
                   -1,
                   {},
                   {},
                   {{{kA}, {}}},
                   true},
        DamageCase{"sixteen_misses_are_kept",
                   RoundsWhileOneIsHeld(16),
                   0,
                   {Bands(16).back()},
                   {Bands(16).back()},
                   {{{}, Bands(16)}}},
        DamageCase{"a_seventeenth_repaints_the_buffer_whole",
                   RoundsWhileOneIsHeld(17),
                   0,
                   {Bands(17).back()},
                   {Bands(17).back()},
                   {{{}, {kWhole}}}},
        DamageCase{"a_change_during_a_paint_waits_for_the_next_round",
                   {{'n'}, {'a'}, {'i', kC}},
                   0,
                   {kWhole},
                   {kWhole},
                   {{{}, {kWhole}}},
                   true},
        DamageCase{"and_is_painted_then",
                   {{'n'}, {'a'}, {'i', kC}, {'r', {}, 0}, {'p'}},
                   0,
                   {kC},
                   {kC},
                   {{{}, {kWhole}}}},
        DamageCase{"changes_are_clipped_to_the_client",
                   {{'n'}, {'a'}, {'p'}, {'r', {}, 0}, {'c', {90, 10, 200, 50}}, {'p'}},
                   0,
                   {{90, 10, 100, 20}},
                   {{90, 10, 100, 20}},
                   {{{}, {kWhole}}}},
        DamageCase{"a_change_outside_is_none",
                   {{'n'}, {'a'}, {'p'}, {'r', {}, 0}, {'c', {200, 0, 300, 10}}},
                   0,
                   {kWhole},
                   {kWhole},
                   {{{}, {kWhole}}}},
        DamageCase{"a_covered_change_adds_nothing",
                   {{'n'}, {'a'}, {'p'}, {'r', {}, 0}, {'c', {2, 2, 5, 5}}, {'c', kA}, {'p'}},
                   0,
                   {kA},
                   {kA},
                   {{{}, {kWhole}}}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
