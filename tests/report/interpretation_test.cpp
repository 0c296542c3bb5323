// The interpretation's cores against surveys whose answer is known: readings drawn from known
// populations, steps of known size between known cells, zones of known area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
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

// Plain expectation-maximisation over the distinct readings, from the split at the q-quantile,
// each standard deviation held at `floor`, run until a step gains nothing: slow, but the
// maximum that a faster fit must reach.
struct PlainFit {
  Population active, passive;
  double log_likelihood = -std::numeric_limits<double>::infinity();
};

PlainFit PlainEm(const std::map<double, double>& counts, double total, double q, double floor) {
  double wa = 0, sa = 0, saa = 0, seen = 0;
  for (const auto& [x, n] : counts) {
    if (seen < q * total) wa += n, sa += n * x, saa += n * x * x;
    seen += n;
  }
  double sum = 0, squares = 0;
  for (const auto& [x, n] : counts) sum += n * x, squares += n * x * x;
  const double wp = total - wa, sp = sum - sa, spp = squares - saa;
  auto sd = [floor](double n, double s, double ss) {
    return std::max(floor, std::sqrt(std::max(0.0, ss / n - (s / n) * (s / n))));
  };
  PlainFit f{{sa / wa, sd(wa, sa, saa), wa / total}, {sp / wp, sd(wp, sp, spp), wp / total}};
  for (int step = 0; step < 1'000'000; ++step) {
    double ll = 0, na = 0, xa = 0, xxa = 0, np = 0, xp = 0, xxp = 0;
    for (const auto& [x, n] : counts) {
      auto log_density = [x = x](const Population& p) {
        const double z = (x - p.mean) / p.std_dev;
        return std::log(p.share / p.std_dev) - 0.5 * std::log(2 * std::numbers::pi) - 0.5 * z * z;
      };
      const double la = log_density(f.active), lp = log_density(f.passive);
      const double top = std::max(la, lp);
      ll += n * (top + std::log(std::exp(la - top) + std::exp(lp - top)));
      const double ra = n / (1 + std::exp(lp - la)), rp = n - ra;
      na += ra, xa += ra * x, xxa += ra * x * x, np += rp, xp += rp * x, xxp += rp * x * x;
    }
    if (!(ll > f.log_likelihood)) break;
    f.log_likelihood = ll;
    f.active = {xa / na, sd(na, xa, xxa), na / total};
    f.passive = {xp / np, sd(np, xp, xxp), np / total};
  }
  if (f.active.mean > f.passive.mean) std::swap(f.active, f.passive);
  return f;
}

TEST(Populations, TheFitReachesTheMaximumOfPlainExpectationMaximisation) {
  // Surveys whose likelihood is steep, flat (uniform noise: plain steps crawl there), overlapping
  // or held at the floor by a spike of one repeated reading.
  Draws d{17};
  std::vector<double> uniform, spike(600, -300);
  for (int k = 0; k < 6000; ++k) uniform.push_back(std::round(-500 + 400 * d.Uniform()));
  for (int k = 0; k < 1800; ++k) spike.push_back(d.Normal(-200, 40));
  const std::pair<const char*, std::vector<double>> cases[] = {
      {"separated", Mixed(2400, 0.3, -450, 40, -150, 30, 7)},
      {"overlapping", Mixed(2400, 0.2, -300, 50, -200, 40, 11)},
      {"close", Mixed(5000, 0.4, -350, 45, -200, 35, 13)},
      {"few", Mixed(300, 0.5, -400, 30, -200, 30, 14)},
      {"uniform noise", uniform},
      {"a spike on a spread", spike},
  };
  for (const auto& [name, readings] : cases) {
    std::map<double, double> counts;
    for (double r : readings) counts[r] += 1;
    const auto total = static_cast<double>(readings.size());
    double mean = 0, var = 0;
    for (double r : readings) mean += r / total;
    for (double r : readings) var += (r - mean) * (r - mean) / total;
    PlainFit best;
    for (double q : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}) {
      const PlainFit f = PlainEm(counts, total, q, std::max(1.0, 0.02 * std::sqrt(var)));
      if (f.log_likelihood > best.log_likelihood) best = f;
    }
    const PopulationFit fit = FitPopulations(readings);
    ASSERT_EQ(fit.populations.size(), 2u) << name << ": " << fit.why_one;
    const Population* plain[] = {&best.active, &best.passive};
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(fit.populations[k].mean, plain[k]->mean, 0.01) << name << " " << k;
      EXPECT_NEAR(fit.populations[k].std_dev, plain[k]->std_dev, 0.01) << name << " " << k;
      EXPECT_NEAR(fit.populations[k].share, plain[k]->share, 1e-4) << name << " " << k;
    }
    // The information criterion holds the fit's own log-likelihood: never below plain EM's.
    EXPECT_LE(*fit.bic_two, -2 * best.log_likelihood + 5 * std::log(total) + 1e-6) << name;
  }
}

TEST(Populations, TheBootstrapSpreadIsThatOfTheFitOverSurveysOfTheSamePopulations) {
  // 127 x 127 grids of uniform noise over 400 mV, whose likelihood is flat: each survey's
  // bootstrap must give about the spread of the crossing over the surveys themselves. Resamples
  // stopped short of their own maximum stay near the survey's fit and give about two thirds.
  std::vector<double> crossings, spreads;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Draws d{seed * 7919};
    std::vector<double> readings;
    for (int k = 0; k < 127 * 127; ++k) readings.push_back(std::round(-500 + 400 * d.Uniform()));
    const PopulationFit fit = FitPopulations(readings);
    ASSERT_TRUE(fit.potentials && fit.uncertainty) << seed << ": " << fit.why_one;
    crossings.push_back(fit.potentials->equal);
    spreads.push_back(fit.uncertainty->equal);
  }
  double mean = 0, var = 0;
  for (double c : crossings) mean += c / static_cast<double>(crossings.size());
  for (double c : crossings)
    var += (c - mean) * (c - mean) / static_cast<double>(crossings.size() - 1);
  std::sort(spreads.begin(), spreads.end());
  const double ratio = spreads[spreads.size() / 2] / std::sqrt(var);
  EXPECT_GT(ratio, 0.75);
  EXPECT_LT(ratio, 1.33);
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
