// Which drawings of a paint stand as cells of their own, and whether cells cover an area.
#include "platform/wayland/cell_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

using wayland::CellCuts;
using wayland::CellDraw;
using wayland::CellDraws;
using wayland::Covers;
using wayland::DrawnOver;
using wayland::DrawsPicture;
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

// At other than whole scales cells stand on the grid where logical and device pixels meet; the
// narrower stretch beside a break grows, so the wide ones keep to one control's pixels.
TEST(CellCutsTest, CutsOnTheGridGrowingTheNarrowerSide) {
  const struct {
    const char* name;
    std::vector<int> breaks;
    int first, last, step;
    std::optional<int> surface_end;
    std::vector<int> cuts;
  } cases[] = {
      // 0..22 is wider than 22..38, which is narrower than 38..100.
      {"NarrowStretchesGrow", {22, 38}, 0, 100, 3, std::nullopt, {0, 21, 39, 99}},
      {"NoBreaks", {}, 0, 99, 3, std::nullopt, {0, 99}},
      // 149 x 3/2 = 223.5: the last cells run to the device pixel that holds the edge.
      {"TheSurfaceEdgeEndsTheLastCells", {30}, 0, 224, 3, 224, {0, 30, 224}},
      {"AClientWithinTheSurfaceShrinksToTheGrid", {}, 5, 50, 4, std::nullopt, {8, 48}},
      {"TooSmallForACell", {}, 1, 3, 3, std::nullopt, {}},
      {"BreaksCloserThanAStepStayApart", {10, 11}, 0, 30, 3, std::nullopt, {0, 9, 12, 30}},
      {"BreaksOutsideAreLeftOut", {-6, 40, 120}, 0, 90, 5, std::nullopt, {0, 40, 90}},
      // 97..99 is the narrower: it grows to the grid below.
      {"ANarrowLastStretchGrows", {97}, 0, 99, 3, std::nullopt, {0, 96, 99}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CellCuts(c.breaks, c.first, c.last, c.step, c.surface_end), c.cuts) << c.name;
}

// The drawings over a cell name its pixels: equal lists wherever the cell lies, different ones
// for another picture, part, place within the cell or fill colour.
TEST(DrawnOverTest, NamesWhatACellShows) {
  const PaintStep fill{{0, 0, 300, 100}, 0, false, {}, true, {0, 0, 0}};
  const PaintStep red{{0, 0, 300, 100}, 0, false, {}, false, {255, 0, 0}};
  auto picture = [](PictureId id, Rect area, Point from) {
    return PaintStep{
        area, id, true, {from.x, from.y, from.x + area.Width(), from.y + area.Height()}};
  };
  const Rect cell{30, 0, 90, 60}, moved{130, 0, 190, 60};
  const std::vector<int> here = DrawnOver({fill, picture(1, {30, 0, 90, 60}, {0, 0})}, cell);
  const struct {
    const char* name;
    std::vector<PaintStep> steps;
    Rect cell;
    bool same;
  } cases[] = {
      {"TheSameDrawingsElsewhere", {fill, picture(1, {130, 0, 190, 60}, {0, 0})}, moved, true},
      {"AnotherPicture", {fill, picture(2, {30, 0, 90, 60}, {0, 0})}, cell, false},
      {"AnotherPartOfIt", {fill, picture(1, {30, 0, 90, 60}, {60, 0})}, cell, false},
      {"ShiftedWithinTheCell", {fill, picture(1, {33, 0, 93, 60}, {0, 0})}, cell, false},
      {"OnAnotherColour", {red, picture(1, {30, 0, 90, 60}, {0, 0})}, cell, false},
      {"DrawingsBesideTheCellDoNotCount",
       {fill, picture(1, {30, 0, 90, 60}, {0, 0}), picture(3, {90, 0, 150, 60}, {0, 0})},
       cell,
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(DrawnOver(c.steps, c.cell) == here, c.same) << c.name;
  EXPECT_TRUE(DrawsPicture(here, 1));
  EXPECT_FALSE(DrawsPicture(here, 2));
}

}  // namespace
