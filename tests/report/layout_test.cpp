// The page's arithmetic: axis ticks, contour levels, the fitted map.
#include "tools/report/draw/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tools/report/draw/page_drawing.h"

namespace halfcell::report {
namespace {

TEST(NiceTicks, RoundStepsThatCoverTheRange) {
  struct {
    double low, high;
    int target;
    std::vector<double> ticks;
  } const cases[] = {
      {0, 126, 8, {0, 20, 40, 60, 80, 100, 120}},
      {-337, -172, 8, {-325, -300, -275, -250, -225, -200, -175}},
      {0, 1, 4, {0, 0.25, 0.5, 0.75, 1}},
      {0, 0.3, 3, {0, 0.1, 0.2, 0.3}},  // an end on a tick despite rounding
      {-5, -5, 8, {-5}},
  };
  for (const auto& c : cases) {
    const std::vector<double> ticks = NiceTicks(c.low, c.high, c.target);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << ".." << c.high;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9);
  }
}

TEST(ContourLevels, MultiplesOfTheIntervalAndTheThresholdsInRange) {
  EXPECT_EQ(ContourLevels(-337, -172, 50, {-200, -350}), (std::vector<double>{-300, -250, -200}));
  EXPECT_EQ(ContourLevels(-337, -172, 100, {-125, -275}), (std::vector<double>{-300, -275, -200}));
  EXPECT_EQ(ContourLevels(-20, 20, 10, {}), (std::vector<double>{-20, -10, 0, 10, 20}));
}

// Ranges whose steps a loop of k += 1 never finishes (k beyond 2^53) or whose count is vast:
// every function of the page's arithmetic ends with few, ordered values.
TEST(PageArithmetic, ExtremeRangesEndWithFewOrderedValues) {
  struct {
    double low, high;
  } const cases[] = {{-1e38, 1e38}, {1e20, 1e20 + 16384}, {-3.4e38, -3.4e38 * (1 - 1e-7)},
                     {-350, 1e20},  {-1e-300, 1e-300},    {-300, -299.999999}};
  for (const auto& c : cases) {
    const std::vector<double> ticks = NiceTicks(c.low, c.high, 8);
    EXPECT_GE(ticks.size(), 2u) << c.low << ".." << c.high;
    EXPECT_LE(ticks.size(), 34u) << c.low << ".." << c.high;
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    const std::vector<double> fitting = FittingTicks(
        c.low, c.high, 200, [](double) { return 30.0; }, 6);
    EXPECT_GE(fitting.size(), 2u) << c.low << ".." << c.high;
    const std::vector<double> levels = ContourLevels(c.low, c.high, 1e-9, {-200, -350}, 500);
    EXPECT_LE(levels.size(), 502u);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
  }
}

TEST(FittingTicks, LabelsKeepApartOrTheTwoEndsRemain) {
  // Each label 20 points wide with 6 between: on 600 points every 20, on 60 only the ends.
  const auto wide = [](double) { return 20.0; };
  EXPECT_EQ(FittingTicks(0, 126, 600, wide, 6), (std::vector<double>{0, 20, 40, 60, 80, 100, 120}));
  for (double length : {600.0, 200.0, 60.0}) {
    const auto ticks = FittingTicks(0, 63, length, wide, 6);
    ASSERT_GE(ticks.size(), 2u) << length;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      EXPECT_GE(length * (ticks[i] - ticks[i - 1]) / 63, 26) << length;
    }
  }
  // Too short for any round ticks to keep apart (a survey of two rows): its ends.
  EXPECT_EQ(FittingTicks(0, 63, 3, wide, 6), (std::vector<double>{0, 63}));
  EXPECT_EQ(FittingTicks(0, 2, 3, wide, 6), (std::vector<double>{0, 2}));
  EXPECT_EQ(FittingTicks(4, 4, 3, wide, 6), (std::vector<double>{4}));
}

TEST(SpreadApart, MovesCloseLabelsApartAboutTheirMiddleAndLeavesOthers) {
  EXPECT_EQ(SpreadApart({100, 104}, 10), (std::vector<double>{97, 107}));
  EXPECT_EQ(SpreadApart({0, 50, 100}, 10), (std::vector<double>{0, 50, 100}));
  const std::vector<double> three = SpreadApart({10, 11, 12}, 8);
  EXPECT_DOUBLE_EQ(three[1] - three[0], 8);
  EXPECT_DOUBLE_EQ(three[2] - three[1], 8);
  EXPECT_DOUBLE_EQ((three[0] + three[2]) / 2, 11);
}

TEST(MissingRuns, EachRunOfMissingCellsOnceFromItsFirstCellToPastItsLast) {
  const double n = std::nan("");
  // Three rows of four: a run at each end, one across a whole row, single cells apart.
  const SurveyGrid g{4, 3, {n, n, 1, n, 2, 3, 4, 5, n, n, n, n}};
  std::vector<std::array<int, 3>> runs;
  drawing::ForEachMissingRun(g, [&](int row, int start, int end) {
    runs.push_back({row, start, end});
  });
  EXPECT_EQ(runs, (std::vector<std::array<int, 3>>{{0, 0, 2}, {0, 3, 4}, {2, 0, 4}}));
  runs.clear();
  drawing::ForEachMissingRun(SurveyGrid{2, 1, {7, 8}}, [&](int row, int start, int end) {
    runs.push_back({row, start, end});
  });
  EXPECT_TRUE(runs.empty());
}

TEST(FitMap, CellsInTheGridsProportionsCentredInTheArea) {
  const Rect area{100, 50, 400, 200};
  const MapPlacement wide = FitMap(8, 2, area);  // limited by the width: 50 pt cells
  EXPECT_DOUBLE_EQ(wide.cell_w, 50);
  EXPECT_DOUBLE_EQ(wide.cell_h, 50);
  EXPECT_DOUBLE_EQ(wide.left, 100);
  EXPECT_DOUBLE_EQ(wide.top, 100);
  EXPECT_DOUBLE_EQ(wide.CentreX(7), 475);
  EXPECT_DOUBLE_EQ(wide.CentreY(1), 175);
  const MapPlacement tall = FitMap(1, 4, area);  // limited by the height
  EXPECT_DOUBLE_EQ(tall.cell_w, 50);
  EXPECT_DOUBLE_EQ(tall.left, 275);
  EXPECT_DOUBLE_EQ(tall.top, 50);
  // Rows twice as far apart as columns: cells twice as high as wide.
  const MapPlacement spaced = FitMap(4, 2, area, 2);
  EXPECT_DOUBLE_EQ(spaced.cell_h, 2 * spaced.cell_w);
  EXPECT_DOUBLE_EQ(spaced.height(), 200);
  EXPECT_DOUBLE_EQ(spaced.width(), 200);
}

}  // namespace
}  // namespace halfcell::report
