// Which scale the window's buffers should have, from the outputs' events in the order the
// compositor sends them.
#include "platform/wayland/output_scales.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One event: 'a' add, 'r' remove, 's' scale (then done), 'S' scale without done, 'e' enter,
// 'l' leave, 'p' the surface's preferred scale; outputs are 1, 2, 3 (9: one the decoration plugin
// bound, never added here).
struct Event {
  // The kind of event is a single letter so that a whole sequence fits on one line of the table; a
  // letter the switch in the test does not know does nothing there.
  char what;
  int output;
  // Read just for 's', 'S' and 'p'; the other events leave it at 0.
  int factor = 0;
};

struct ScaleCase {
  const char* name;
  std::vector<Event> events;
  int wanted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.name;
}

class Scales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scales, FollowTheOutputsTheWindowIsOn) {
  OutputScales scales;
  // The addresses alone serve as the outputs' identities. Ten slots keep index 9 in range for the
  // output that is entered but never added.
  const int handles[10] = {};
  for (const Event& e : GetParam().events) {
    // Worked out for 'p' too, whose output is written as 0 in the table and is not passed on.
    const OutputScales::Output o = &handles[e.output];
    switch (e.what) {
      case 'a':
        scales.Add(o);
        break;
      case 'r':
        scales.Remove(o);
        break;
      case 's':
        // Scale comes first and Done after it, since a scale counts only once done: with 'S' in
        // place of the second 's', the window on output 1 stays at 1 instead of going to 2.
        scales.Scale(o, e.factor), scales.Done(o);
        break;
      case 'S':
        scales.Scale(o, e.factor);
        break;
      case 'e':
        scales.Enter(o);
        break;
      case 'l':
        scales.Leave(o);
        break;
      case 'p':
        scales.Preferred(e.factor);
        break;
    }
  }
  // Asked once, after the last event, so a case checks where a sequence ends and not the steps
  // between.
  EXPECT_EQ(scales.Wanted(), GetParam().wanted);
}

// Case names become part of the test names, so they must be unique and made of letters, digits and
// underscores. As an example, left_the_large_one has outputs of scale 1 and 2, enters both and
// leaves the second, so 1 is wanted; had it stayed on both, 2 would be.
INSTANTIATE_TEST_SUITE_P(
    Table, Scales,
    ::testing::Values(
        ScaleCase{"no_outputs", {}, 1},
        ScaleCase{"before_mapping_the_largest", {{'a', 1}, {'s', 1, 1}, {'a', 2}, {'s', 2, 2}}, 2},
        ScaleCase{
            "entered_the_small_one", {{'a', 1}, {'s', 1, 1}, {'a', 2}, {'s', 2, 2}, {'e', 1}}, 1},
        ScaleCase{"on_both", {{'a', 1}, {'s', 1, 1}, {'a', 2}, {'s', 2, 3}, {'e', 1}, {'e', 2}}, 3},
        ScaleCase{"left_the_large_one",
                  {{'a', 1}, {'s', 1, 1}, {'a', 2}, {'s', 2, 2}, {'e', 1}, {'e', 2}, {'l', 2}},
                  1},
        ScaleCase{"the_output_it_was_on_removed",
                  {{'a', 1}, {'s', 1, 1}, {'a', 2}, {'s', 2, 2}, {'e', 2}, {'r', 2}},
                  1},
        ScaleCase{"scale_changed_after_mapping", {{'a', 1}, {'s', 1, 1}, {'e', 1}, {'s', 1, 2}}, 2},
        ScaleCase{
            "a_scale_counts_only_once_done", {{'a', 1}, {'s', 1, 1}, {'e', 1}, {'S', 1, 2}}, 1},
        ScaleCase{"an_output_of_the_plugin_is_not_counted", {{'a', 1}, {'s', 1, 2}, {'e', 9}}, 2},
        ScaleCase{"absurd_scales_capped", {{'a', 1}, {'s', 1, 1000}}, OutputScales::kMaxScale},
        ScaleCase{"zero_or_negative_is_1", {{'a', 1}, {'s', 1, -3}}, 1},
        ScaleCase{"the_surface_preferred_scale_wins",
                  {{'a', 1}, {'s', 1, 2}, {'a', 2}, {'s', 2, 3}, {'p', 0, 1}},
                  1},
        ScaleCase{"a_preferred_scale_holds_on_any_output",
                  {{'p', 0, 2}, {'a', 1}, {'s', 1, 1}, {'e', 1}, {'a', 2}, {'s', 2, 3}},
                  2},
        ScaleCase{"the_latest_preferred_scale", {{'p', 0, 2}, {'p', 0, 1}}, 1},
        ScaleCase{"a_preferred_scale_capped", {{'p', 0, 1000}}, OutputScales::kMaxScale}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

}  // namespace
