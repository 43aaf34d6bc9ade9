// Which drawings of a paint stand as cells of their own, and whether cells cover an area.
#include "platform/wayland/cell_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <vector>

namespace {

using wayland::CellDraw;
using wayland::CellDraws;
using wayland::Covers;
using wayland::OnlyGroundBesideCells;
using wayland::PaintStep;

constexpr Rect kBounds{0, 0, 200, 100};

struct PlanCase {
  const char* name;
  int scale;
  std::vector<PaintStep> steps;
  std::vector<CellDraw> cells;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class CellPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(CellPlanTest, ChoosesTheCells) {
  const PlanCase& c = GetParam();
  EXPECT_EQ(CellDraws(c.steps, c.scale, kBounds), c.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Paints, CellPlanTest,
    testing::Values(
        PlanCase{
            "WholePicturesOverAFill",
            1,
            {{{0, 0, 200, 100}, 0, false}, {{10, 0, 50, 60}, 1, true}, {{50, 0, 90, 60}, 2, true}},
            {{{10, 0, 50, 60}, 1}, {{50, 0, 90, 60}, 2}}},
        PlanCase{"OneColourIsNoCell", 1, {{{10, 0, 50, 59}, 1, false}}, {}},
        PlanCase{"OffTheGridAtTwo",
                 2,
                 {{{10, 0, 50, 60}, 1, true},
                  {{61, 0, 101, 60}, 2, true},
                  {{110, 0, 150, 61}, 3, true},
                  {{160, 0, 199, 60}, 4, true}},
                 {{{10, 0, 50, 60}, 1}}},
        PlanCase{"OnTheGridAtThree", 3, {{{9, 3, 48, 63}, 1, true}}, {{{9, 3, 48, 63}, 1}}},
        PlanCase{"APartOfAStripKeepsItsSource",
                 1,
                 {{{10, 0, 50, 60}, 1, true, {120, 0, 160, 60}}},
                 {{{10, 0, 50, 60}, 1, {120, 0, 160, 60}}}},
        PlanCase{"BeyondTheBufferIsNoCell",
                 1,
                 {{{180, 50, 220, 110}, 1, true}, {{-10, 0, 30, 60}, 2, true}},
                 {}},
        // A cell stands above the buffer, so what is drawn over it later would not show.
        PlanCase{"DrawnOverLaterIsNoCell",
                 1,
                 {{{10, 0, 50, 60}, 1, true},
                  {{40, 50, 60, 70}, 0, false},
                  {{60, 0, 100, 60}, 2, true},
                  {{60, 0, 100, 60}, 3, true}},
                 {{{60, 0, 100, 60}, 3}}},
        PlanCase{"TouchingEdgesAreNoOverlap",
                 1,
                 {{{10, 0, 50, 60}, 1, true}, {{50, 0, 90, 60}, 0, false}},
                 {{{10, 0, 50, 60}, 1}}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// Whether the window's surface may show nothing but the ground beneath the cells: every step
// that is no cell must draw the ground alone (a ground step is written with `ground` set).
TEST(CellPlanGroundTest, OnlyGroundBesideTheCells) {
  auto ground = [](Rect area) { return PaintStep{area, 0, false, {}, true}; };
  const struct {
    const char* name;
    int scale;
    std::vector<PaintStep> steps;
    bool only_ground;
  } cases[] = {
      {"NothingDrawn", 1, {}, true},
      {"GroundAndCells",
       1,
       {ground({0, 0, 200, 100}), {{10, 0, 50, 60}, 1, true}, {{50, 0, 90, 60}, 2, true}},
       true},
      {"AFillOfAnotherColour", 1, {ground({0, 0, 200, 100}), {{0, 0, 5, 5}, 0, false}}, false},
      {"APartOfTheGroundsColour", 1, {{{0, 0, 10, 10}, 3, false, {0, 0, 10, 10}, true}}, true},
      {"AOneColourPartOfAnother", 1, {{{0, 0, 10, 10}, 3, false, {0, 0, 10, 10}}}, false},
      {"APictureOffTheGrid", 2, {ground({0, 0, 200, 100}), {{11, 0, 51, 60}, 1, true}}, false},
      {"APictureBeyondTheBuffer", 1, {{{180, 50, 220, 110}, 1, true}}, false},
      // The ground drawn over a cell takes it back: the picture beneath it is painted.
      {"GroundOverAPicture", 1, {{{10, 0, 50, 60}, 1, true}, ground({0, 0, 200, 100})}, false},
      {"AnEmptyStep", 1, {ground({0, 0, 200, 100}), {{5, 5, 5, 9}, 0, false}}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OnlyGroundBesideCells(c.steps, c.scale, kBounds), c.only_ground) << c.name;
}

TEST(CellCoverTest, CoversOnlyWhatThePartsFillTogether) {
  const Rect area{0, 0, 100, 50};
  const struct {
    std::vector<Rect> parts;
    bool covers;
  } cases[] = {
      {{}, false},
      {{{0, 0, 100, 50}}, true},
      {{{-10, -10, 110, 60}}, true},
      {{{0, 0, 50, 50}, {50, 0, 100, 50}}, true},
      {{{0, 0, 50, 50}, {51, 0, 100, 50}}, false},
      {{{0, 0, 100, 25}, {0, 25, 60, 50}, {60, 25, 100, 50}}, true},
      {{{20, 10, 80, 40}}, false},
      {{{0, 0, 100, 49}}, false},
      {{{0, 0, 100, 50}, {200, 0, 300, 50}}, true},
  };
  for (const auto& c : cases) {
    std::ostringstream parts;
    for (const Rect& r : c.parts)
      parts << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "} ";
    EXPECT_EQ(Covers(c.parts, area), c.covers) << parts.str();
  }
}

}  // namespace
