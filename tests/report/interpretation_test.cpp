// The interpretation's cores against surveys whose answer is known: readings drawn from known
// populations, steps of known size between known cells, zones of known area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "tools/report/judge/gradients.h"
#include "tools/report/judge/populations.h"
#include "tools/report/judge/zones.h"

namespace halfcell::report {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Normal readings from a fixed seed (Box-Muller over a small generator), rounded to whole
// millivolts as a logger reads them.
struct Draws {
  std::uint64_t state;
  double Uniform() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) * 0x1.0p-53;
  }
  double Normal(double mean, double sd) {
    const double u = Uniform(), v = Uniform();
    return std::round(mean + sd * std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v));
  }
};

std::vector<double> Mixed(std::size_t n, double share_active, double ma, double sa, double mp,
                          double sp, std::uint64_t seed) {
  Draws d{seed};
  std::vector<double> out;
  const auto active = static_cast<std::size_t>(std::round(share_active * static_cast<double>(n)));
  for (std::size_t k = 0; k < n; ++k) {
    out.push_back(k < active ? d.Normal(ma, sa) : d.Normal(mp, sp));
  }
  return out;
}

TEST(Populations, TwoKnownPopulationsAreFoundWithTheirCrossingBetweenThem) {
  // A 60 x 40 survey: 70 % passive at -150 +- 30 mV, 30 % active at -450 +- 40 mV.
  const auto readings = Mixed(2400, 0.3, -450, 40, -150, 30, 7);
  const PopulationFit fit = FitPopulations(readings);
  ASSERT_EQ(fit.populations.size(), 2u) << fit.why_one;
  const Population& a = fit.populations[0];
  const Population& p = fit.populations[1];
  EXPECT_NEAR(a.mean, -450, 10);
  EXPECT_NEAR(a.std_dev, 40, 10);
  EXPECT_NEAR(a.share, 0.30, 0.05);
  EXPECT_NEAR(p.mean, -150, 10);
  EXPECT_NEAR(p.std_dev, 30, 10);
  EXPECT_NEAR(p.share, 0.70, 0.05);
  ASSERT_TRUE(fit.potentials);
  EXPECT_GT(fit.potentials->equal, a.mean);
  EXPECT_LT(fit.potentials->equal, p.mean);
  EXPECT_LT(fit.potentials->active_90, fit.potentials->equal);
  EXPECT_GT(fit.potentials->active_10, fit.potentials->equal);
  EXPECT_NEAR(ActiveProbability(fit.populations, fit.potentials->equal), 0.5, 1e-9);
  EXPECT_NEAR(ActiveProbability(fit.populations, fit.potentials->active_90), 0.9, 1e-9);
  EXPECT_NEAR(ActiveProbability(fit.populations, fit.potentials->active_10), 0.1, 1e-9);
  // Well separated populations pin their crossing down to a few mV.
  ASSERT_TRUE(fit.uncertainty);
  EXPECT_GT(fit.uncertainty->equal, 0);
  EXPECT_LT(fit.uncertainty->equal, kWideUncertainty);
  // The same readings give the same fit, to the bit.
  const PopulationFit again = FitPopulations(readings);
  EXPECT_EQ(again.potentials->equal, fit.potentials->equal);
  EXPECT_EQ(again.uncertainty->equal, fit.uncertainty->equal);
}

TEST(Populations, ASurveyTooLargeToResampleWholeKeepsItsUncertaintyToScale) {
  // The same populations at a quarter of the readings and at the full size: the second draws
  // its resamples smaller than itself, and its crossing's spread must still be about half the
  // first's, as a spread falls with the square root of the readings.
  const std::size_t small = kMostBootstrapDraws / kFewestBootstrapResamples / 2;
  const PopulationFit quarter = FitPopulations(Mixed(small, 0.3, -450, 40, -150, 30, 5));
  const PopulationFit full = FitPopulations(Mixed(small * 4, 0.3, -450, 40, -150, 30, 5));
  ASSERT_TRUE(quarter.uncertainty && full.uncertainty) << quarter.why_one << full.why_one;
  for (const auto& [q, f] :
       {std::pair{quarter.uncertainty->equal, full.uncertainty->equal},
        std::pair{quarter.uncertainty->active_90, full.uncertainty->active_90},
        std::pair{quarter.uncertainty->active_10, full.uncertainty->active_10}}) {
    // Unscaled, the smaller resamples would give about 0.63 here.
    EXPECT_GT(f, 0.35 * q) << f / q;
    EXPECT_LT(f, 0.56 * q) << f / q;
  }
}

TEST(Populations, OverlappingPopulationsAreLessCertainThanSeparatedOnes) {
  // 80 % at -200 +- 40 mV and 20 % at -300 +- 50 mV overlap: each fitted potential moves
  // further between resamples than those of populations 300 mV apart.
  const PopulationFit overlapping = FitPopulations(Mixed(2400, 0.2, -300, 50, -200, 40, 11));
  const PopulationFit separated = FitPopulations(Mixed(2400, 0.3, -450, 40, -150, 30, 7));
  ASSERT_EQ(overlapping.populations.size(), 2u) << overlapping.why_one;
  ASSERT_TRUE(overlapping.uncertainty && separated.uncertainty);
  EXPECT_NEAR(overlapping.populations[0].mean, -300, 25);  // overlap blurs the smaller one
  EXPECT_NEAR(overlapping.populations[1].mean, -200, 10);
  EXPECT_GT(overlapping.uncertainty->equal, separated.uncertainty->equal);
  EXPECT_GT(overlapping.uncertainty->active_90, separated.uncertainty->active_90);
  EXPECT_GT(overlapping.uncertainty->active_10, separated.uncertainty->active_10);
}

TEST(Populations, OnePopulationOrTooFewGiveNoThreshold) {
  struct Case {
    const char* name;
    std::vector<double> readings;
  };
  Draws d{3};
  std::vector<double> one;
  for (int k = 0; k < 2400; ++k) one.push_back(d.Normal(-250, 60));
  const Case cases[] = {
      {"one normal population", one},
      {"too few readings", Mixed(20, 0.5, -450, 10, -150, 10, 5)},
      {"every reading the same", std::vector<double>(100, -300)},
  };
  for (const Case& c : cases) {
    const PopulationFit fit = FitPopulations(c.readings);
    ASSERT_EQ(fit.populations.size(), 1u) << c.name;
    EXPECT_FALSE(fit.potentials) << c.name;
    EXPECT_FALSE(fit.why_one.empty()) << c.name;
  }
  const PopulationFit fit = FitPopulations(one);
  EXPECT_NEAR(fit.populations[0].mean, -250, 5);
  EXPECT_NEAR(fit.populations[0].std_dev, 60, 5);
}

TEST(Percentiles, LinearBetweenTheNearestRanks) {
  // Worked by hand: ranks p/100 * (n - 1) over {-400, -300, -200, -100, 0}.
  const auto p = PercentilesOf({-100, 0, -400, -200, -300});
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ((*p)[0], -380);  // rank 0.2
  EXPECT_DOUBLE_EQ((*p)[1], -360);  // rank 0.4
  EXPECT_DOUBLE_EQ((*p)[2], -200);  // rank 2
  EXPECT_DOUBLE_EQ((*p)[3], -40);   // rank 3.6
  EXPECT_DOUBLE_EQ((*p)[4], -20);   // rank 3.8
  const auto single = PercentilesOf({-250});
  ASSERT_TRUE(single);
  for (double v : *single) EXPECT_EQ(v, -250);
  EXPECT_FALSE(PercentilesOf({}));
}

SurveyGrid GridOf(int nx, int ny, double fill) {
  SurveyGrid g;
  g.nx = nx;
  g.ny = ny;
  g.cells.assign(static_cast<std::size_t>(nx) * ny, fill);
  return g;
}

double& Cell(SurveyGrid& g, int column, int row) {
  return g.cells[static_cast<std::size_t>(row) * g.nx + column];
}
double Cell(const SurveyGrid& g, int column, int row) { return g.At(column, row); }

TEST(Gradients, AStepIsFoundBetweenItsTwoCellsAtItsSpacing) {
  GridGeometry geometry;
  geometry.dx = 0.5;
  geometry.dy = 2;
  // A step of 200 mV between columns 2 and 3 (SurveyGrid places) on row 1: 400 mV per unit.
  SurveyGrid across = GridOf(6, 4, -200);
  Cell(across, 3, 1) = -400;
  Gradients g = GradientsOf(across, geometry, 5);
  ASSERT_FALSE(g.largest.empty());
  EXPECT_DOUBLE_EQ(g.largest[0].value, 400);
  EXPECT_EQ(g.largest[0].column_a, 2);
  EXPECT_EQ(g.largest[0].row_a, 1);
  EXPECT_EQ(g.largest[0].column_b, 3);
  EXPECT_EQ(g.largest[0].row_b, 1);
  EXPECT_DOUBLE_EQ(Cell(g.steepest, 3, 1), 400);
  EXPECT_DOUBLE_EQ(Cell(g.steepest, 0, 0), 0);

  // The same step between two rows is over the y spacing: 100 mV per unit.
  SurveyGrid down = GridOf(3, 5, -200);
  for (int c = 0; c < 3; ++c) Cell(down, c, 3) = -400;
  g = GradientsOf(down, geometry, 2);
  ASSERT_EQ(g.largest.size(), 2u);
  EXPECT_DOUBLE_EQ(g.largest[0].value, 100);
  EXPECT_EQ(g.largest[0].row_a, 2);
  EXPECT_EQ(g.largest[0].row_b, 3);
  EXPECT_EQ(g.largest[0].column_a, 0);  // ties in the order of the file
}

TEST(Gradients, NoGradientIsTakenAcrossAMissingCell) {
  GridGeometry geometry;
  SurveyGrid g = GridOf(3, 1, -100);
  Cell(g, 1, 0) = kNaN;
  Cell(g, 2, 0) = -900;
  const Gradients out = GradientsOf(g, geometry, 3);
  EXPECT_TRUE(out.largest.empty());
  EXPECT_TRUE(std::isnan(Cell(out.steepest, 0, 0)));
}

TEST(Zones, ClassAreasAreCountsTimesTheCell) {
  GridGeometry geometry;
  geometry.dx = 0.5;
  geometry.dy = 0.25;
  // An L of three cells and a lone cell touching it only at a corner, on a 4 x 3 grid.
  const std::vector<char> cells = {
      1, 0, 0, 0,  //
      1, 1, 0, 0,  //
      0, 0, 1, 0,
  };
  const Zone z = ZoneOf(cells, 4, 3, geometry, 0);
  EXPECT_NEAR(z.area, 4 * 0.125, 1e-12);
  ASSERT_EQ(z.polygons.size(), 2u);
  double total = 0;
  for (const ZonePolygon& p : z.polygons) {
    EXPECT_GT(SignedArea(p.outer), 0);
    EXPECT_TRUE(p.holes.empty());
    total += SignedArea(p.outer);
  }
  EXPECT_NEAR(total, z.area, 1e-12);
  // The L's outline has six corners, the square four.
  std::vector<std::size_t> corners;
  for (const ZonePolygon& p : z.polygons) corners.push_back(p.outer.x.size());
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners, (std::vector<std::size_t>{4, 6}));
}

TEST(Zones, ARingOfCellsHasItsHole) {
  GridGeometry geometry;
  std::vector<char> cells(25, 0);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c)
      cells[static_cast<std::size_t>(r) * 5 + c] = (r == 2 && c == 2) ? 0 : 1;
  }
  const Zone z = ZoneOf(cells, 5, 5, geometry, 0);
  EXPECT_NEAR(z.area, 8, 1e-12);
  ASSERT_EQ(z.polygons.size(), 1u);
  ASSERT_EQ(z.polygons[0].holes.size(), 1u);
  EXPECT_NEAR(SignedArea(z.polygons[0].outer), 9, 1e-12);
  EXPECT_NEAR(SignedArea(z.polygons[0].holes[0]), -1, 1e-12);
}

TEST(Zones, ARepairOutlineGrowsByItsMarginAndStaysInsideTheSurvey) {
  GridGeometry geometry;  // spacing 1, cells centred on whole numbers
  SurveyGrid g = GridOf(9, 9, -150);
  Cell(g, 4, 4) = -500;
  // A lone active cell grown by 0.5 on every side: a square of 2 by 2.
  Zone z = ZoneOf(CellsBelow(g, -350), 9, 9, geometry, 0.5);
  EXPECT_NEAR(z.area, 4, 1e-12);
  ASSERT_EQ(z.polygons.size(), 1u);
  EXPECT_EQ(z.polygons[0].outer.x.size(), 4u);
  // In a corner, the same square is clipped to the survey: 1.5 by 1.5.
  Cell(g, 4, 4) = -150;
  Cell(g, 0, 8) = -500;
  z = ZoneOf(CellsBelow(g, -350), 9, 9, geometry, 0.5);
  EXPECT_NEAR(z.area, 2.25, 1e-12);
  // Two active cells two apart merge once their margins meet.
  Cell(g, 0, 8) = -150;
  Cell(g, 2, 2) = Cell(g, 4, 2) = -500;
  z = ZoneOf(CellsBelow(g, -350), 9, 9, geometry, 0.5);
  EXPECT_EQ(z.polygons.size(), 1u);
  EXPECT_NEAR(z.area, 4 * 2, 1e-12);
  // Missing cells are never below anything.
  Cell(g, 2, 2) = Cell(g, 4, 2) = kNaN;
  EXPECT_EQ(ZoneOf(CellsBelow(g, -350), 9, 9, geometry, 0.5).polygons.size(), 0u);
}

}  // namespace
}  // namespace halfcell::report
