// The numbers of a survey against values worked out by hand.
#include "tools/report/judge/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace halfcell::report {
namespace {

// The order is positive, then negative. Both limits belong to the uncertain class, so unlikely
// means above -200 and likely means below -350.
constexpr Thresholds kCse = {-200, -350};

// One row for Summarize: the readings that are present, the number of missing cells handed in
// beside them, and the figures expected back. An empty optional demands an empty result. The rows
// of kCases are filled by position, so the order of these fields matters.
struct StatisticsCase {
  const char* name;
  std::vector<double> readings;
  std::size_t missing;
  std::optional<double> min, max, mean, median, std_dev;
  std::optional<std::array<double, 3>> shares;  // unlikely, uncertain, likely
};

// Sample standard deviations by hand: {-100, -250, -400}: mean -250, squares 22500 + 0 + 22500,
// over n-1 = 2 gives 22500, root 150.
const StatisticsCase kCases[] = {
    {"OneInEachClass",
     {-100, -250, -400},
     0,
     -400,
     -100,
     -250,
     -250,
     150,
     std::array{100.0 / 3, 100.0 / 3, 100.0 / 3}},
    // Exactly at a threshold is uncertain, on both sides of the class.
    {"AtBothThresholds",
     {-200, -350},
     0,
     -350,
     -200,
     -275,
     -275,
     std::sqrt(11250.0),
     std::array{0.0, 100.0, 0.0}},
    {"JustOutsideTheThresholds",
     {-199.5, -350.5},
     0,
     -350.5,
     -199.5,
     -275,
     -275,
     std::sqrt(2 * 75.5 * 75.5),
     std::array{50.0, 0.0, 50.0}},
    // An even count: the median is the mean of the two middle readings.
    {"EvenCountWithMissingCells",
     {-300, -100, -210, -220},
     5,
     -300,
     -100,
     -207.5,
     -215,
     std::sqrt((92.5 * 92.5 + 107.5 * 107.5 + 2.5 * 2.5 + 12.5 * 12.5) / 3),
     std::array{25.0, 75.0, 0.0}},
    {"SingleCell", {-5}, 0, -5, -5, -5, -5, 0, std::array{100.0, 0.0, 0.0}},
    {"AllMissing",
     {},
     6,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     std::nullopt},
};

class SummarizeCases : public ::testing::TestWithParam<StatisticsCase> {};

// Both sides must agree on having a value before the values are compared. A failed ASSERT leaves
// only this helper, which keeps the dereference below valid while the calling test goes on to its
// next figure.
void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                const char* what) {
  ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9) << what;
  }
}

TEST_P(SummarizeCases, MatchesTheHandComputedValues) {
  const StatisticsCase& c = GetParam();
  const Statistics s = Summarize(c.readings, c.missing, kCse);
  EXPECT_EQ(s.readings, c.readings.size());
  EXPECT_EQ(s.missing, c.missing);
  ExpectNear(s.minimum, c.min, "min");
  ExpectNear(s.maximum, c.max, "max");
  ExpectNear(s.mean, c.mean, "mean");
  ExpectNear(s.median, c.median, "median");
  ExpectNear(s.std_dev, c.std_dev, "std");
  // Stops the test on a mismatch, because the loop below reads through s.shares.
  ASSERT_EQ(s.shares.has_value(), c.shares.has_value());
  if (c.shares) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR((*s.shares)[i], (*c.shares)[i], 1e-9) << i;
  }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Statistics, SummarizeCases, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(Electrodes, ShiftBothThresholdsByTheirOffsetToCopperSulfate) {
  // Each pair is -200/-350 moved by one offset: 75 gives -125/-275 and 119 gives -81/-231.
  struct {
    Electrode electrode;
    const char* key;
    double positive, negative;
  } const cases[] = {
      {Electrode::kCse, "cse", -200, -350},
      {Electrode::kSce, "sce", -125, -275},
      {Electrode::kAgCl, "agcl", -81, -231},
  };
  for (const auto& c : cases) {
    const Thresholds t = ElectrodeThresholds(c.electrode);
    EXPECT_EQ(t.positive, c.positive) << c.key;
    EXPECT_EQ(t.negative, c.negative) << c.key;
    EXPECT_EQ(ElectrodeKey(c.electrode), c.key);
    EXPECT_EQ(ElectrodeOfKey(c.key), c.electrode);
  }
  // Keys are matched by exact case, so the upper-case form of a known key finds nothing.
  EXPECT_EQ(ElectrodeOfKey("CSE"), std::nullopt);
}

TEST(Electrodes, ASurveyClassifiesAgainstTheShiftedThresholds) {
  // -130 mV is uncertain against calomel (-125/-275) but unlikely against copper sulfate.
  EXPECT_EQ(ClassOf(-130, ElectrodeThresholds(Electrode::kSce)), CorrosionClass::kUncertain);
  EXPECT_EQ(ClassOf(-130, kCse), CorrosionClass::kUnlikely);
  EXPECT_EQ(ClassOf(-231, ElectrodeThresholds(Electrode::kAgCl)), CorrosionClass::kUncertain);
  EXPECT_EQ(ClassOf(-232, ElectrodeThresholds(Electrode::kAgCl)), CorrosionClass::kLikely);
}

TEST(CumulativeFrequency, EqualReadingsMakeOneStepAtTheirFullShare) {
  // -300 occurs twice, so its single point stands at 2 of 4, or 50 percent. -200 then brings it to
  // 3 of 4 and -100 to all four.
  const std::vector<double> readings = {-300, -200, -300, -100};
  const auto points = CumulativeFrequency(readings);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].potential, -300);
  EXPECT_DOUBLE_EQ(points[0].percent, 50);
  EXPECT_EQ(points[1].potential, -200);
  EXPECT_DOUBLE_EQ(points[1].percent, 75);
  EXPECT_EQ(points[2].potential, -100);
  EXPECT_DOUBLE_EQ(points[2].percent, 100);
  EXPECT_TRUE(CumulativeFrequency({}).empty());
}

// Counted or compared, the order is std::sort's to the bit: large sets of whole millivolts,
// and those that must not be counted (a negative zero, fractions, a range too wide, an
// infinity).
TEST(SortReadings, GivesStdSortsOrderToTheBit) {
  // Makes 20000 scattered but repeatable values, so a failure can be reproduced. With low -600,
  // span 500 and step 1 they are whole numbers from -600 to -101, which forces many duplicates.
  auto many = [](double low, double span, double step, std::vector<double> extra) {
    std::vector<double> v;
    for (std::size_t k = 0; k < 20000; ++k) {
      v.push_back(low + std::fmod(static_cast<double>(k * 7919 % 104729), span) * step);
    }
    // The extras go among the ordinary values, so looking at the first and last elements alone
    // would miss them.
    v.insert(v.begin() + 5000, extra.begin(), extra.end());
    return v;
  };
  // A span of 700 carries the range past zero up to 99, while 500 ends it at -101.
  const std::vector<double> cases[] = {
      many(-600, 500, 1, {}),
      many(-600, 700, 1, {0.0, 0.0}),
      many(-600, 700, 1, {-0.0}),
      many(-600, 500, 0.5, {}),
      many(-600, 500, 1, {1e20}),
      many(-600, 500, 1, {INFINITY, -INFINITY}),
      {3, -1, 2},
  };
  for (const std::vector<double>& c : cases) {
    std::vector<double> sorted = c, expected = c;
    SortReadings(sorted);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      ASSERT_EQ(sorted[k], expected[k]) << k;
      // Of equal values only zeros differ, by their sign: a counted zero is always +0.
      if (sorted[k] == 0) {
        // The comparison above holds for -0 against +0, so the sign needs a check of its own.
        ASSERT_EQ(std::signbit(sorted[k]), std::signbit(expected[k])) << k;
      }
    }
  }
}

// Plain rounding to one decimal would show 1 of 16129 (0.006 %) as 0.0 % and 16128 of 16129
// (99.994 %) as 100.0 %. Those two texts are kept for a count of zero and a count equal to the
// total. The rows at 0.049 and 0.05 mark where "< 0.1 %" gives way to the rounded number.
TEST(ShareText, ANonZeroShareIsNeverShownAsNoneNorOneShortOfAllAsAll) {
  struct {
    double percent;
    std::size_t count, of;
    const char* text;
  } const cases[] = {
      {0, 0, 3, "0.0 %"},
      {100.0 / 16129, 1, 16129, "< 0.1 %"},
      {0.049, 3, 6123, "< 0.1 %"},
      {0.05, 3, 6000, "0.1 %"},
      {0.44, 4, 909, "0.4 %"},
      {100.0 * 16128 / 16129, 16128, 16129, "> 99.9 %"},
      {99.94, 9994, 10000, "99.9 %"},
      {100, 16129, 16129, "100.0 %"},
      {33.333333, 1, 3, "33.3 %"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShareText(c.percent, c.count, c.of), c.text) << c.percent;
  }
}

TEST(DoubtfulReadings, AreCountedApartFromTheClassesAndLeftOutOfTheBlockUnlessAsked) {
  struct Case {
    const char* name;
    std::vector<double> readings;
    // Added to the limits -1000 and 100. For calomel, 75 makes them -925 and 175, so -950 and 176
    // are both left out and only -100 is classified.
    double offset;  // of the electrode
    DoubtfulSurvey whole;
    // Together with the sum of counts this makes up all the readings. When the whole survey is in
    // doubt, it is every reading.
    std::size_t not_classified;
    std::array<std::size_t, 3> counts;
    std::optional<double> block_min;  // of the classified readings
  } const cases[] = {
      // Two faults beyond -1000 mV among normal readings: the only "likely" ones were faults.
      {"faults", {-150, -250, -1200, -1001, -180}, 0, DoubtfulSurvey::kNone, 2, {2, 1, 0}, -250},
      // The limit itself is no fault; the electrode moves both limits.
      {"limits", {-1000, 100, 101, -150}, 0, DoubtfulSurvey::kNone, 1, {2, 0, 1}, -1000},
      {"calomel", {-950, -100, 176}, 75, DoubtfulSurvey::kNone, 2, {1, 0, 0}, -100},
      {"reversed", {120, 150, 190}, 0, DoubtfulSurvey::kReversed, 3, {0, 0, 0}, std::nullopt},
      {"volts", {-0.2, -0.45, -0.3}, 0, DoubtfulSurvey::kVolts, 3, {0, 0, 0}, std::nullopt},
      // A magnitude of 5 is already millivolts.
      {"five", {-5, -4.9, -0.3}, 0, DoubtfulSurvey::kNone, 0, {3, 0, 0}, -5},
      {"sound", {-150, -250, -400}, 0, DoubtfulSurvey::kNone, 0, {1, 1, 1}, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule is drawn from all the readings together, since units or sign can be doubted only
    // for a survey as a whole. Summarize then applies it, so it has to be made first.
    const DoubtRule rule = DoubtRuleOf(c.readings, c.offset);
    EXPECT_EQ(rule.whole, c.whole);
    // Any non-zero offset is taken to be calomel's, so a row for another electrode would need its
    // own thresholds here.
    const Thresholds t = c.offset == 0 ? kCse : ElectrodeThresholds(Electrode::kSce);
    const Statistics s = Summarize(c.readings, 1, t, rule);
    EXPECT_EQ(s.readings, c.readings.size());
    EXPECT_EQ(s.not_classified, c.not_classified);
    EXPECT_EQ(s.counts, c.counts);
    EXPECT_EQ(s.block.readings, c.readings.size() - c.not_classified);
    EXPECT_EQ(s.block.minimum, c.block_min);
    // The shares are of the classified readings, and there are none without any.
    ASSERT_EQ(s.shares.has_value(), s.Classified() > 0);
    if (s.shares) {
      EXPECT_NEAR((*s.shares)[0] + (*s.shares)[1] + (*s.shares)[2], 100, 1e-9);
    }
    // Every reading still spans the map.
    EXPECT_EQ(s.minimum, *std::min_element(c.readings.begin(), c.readings.end()));
    // Asked for, the block holds every reading; the classes do not change.
    const Statistics with = Summarize(c.readings, 1, t, rule, true);
    // In "faults" the block grows from three readings to five and its minimum drops from -250 to
    // -1200, while the counts stay {2, 1, 0}.
    EXPECT_EQ(with.block.readings, c.readings.size());
    EXPECT_EQ(with.block.minimum, s.minimum);
    EXPECT_EQ(with.counts, c.counts);
    EXPECT_TRUE(with.with_doubtful);
  }
}

// The class a bin's bar is coloured with: that of its middle.
CorrosionClass BinClass(const Histogram& h, std::size_t i, Thresholds t) {
  // An edge may be a threshold, which is itself uncertain: the bar from -200 to -150 is unlikely
  // by its middle, -175, but its lower edge would say uncertain. Halving before adding keeps the
  // sum from overflowing at huge edges.
  return ClassOf(h.edges[i] / 2 + h.edges[i + 1] / 2, t);
}

TEST(HistogramOf, EveryBarLiesInOneClassWithEachReadingInItsClasssBar) {
  const std::vector<double> readings = {-460, -451, -449, -350, -349.5, -300, -275, -231,
                                        -200, -199, -125, -81,  -80,    -1,   40};
  // Most of these limits coincide with a reading, to test ties. With -460 as the negative limit
  // the lowest reading lies exactly on it, so no reading is likely.
  const Thresholds cases[] = {{-200, -350}, {-125, -275}, {-81, -231}, {-180, -300}, {-1, -460}};
  for (const Thresholds t : cases) {
    for (double width : {50.0, 20.0, 7.0}) {
      const Histogram h = HistogramOf(readings, width, 60, t);
      ASSERT_EQ(h.edges.size(), h.counts.size() + 1);
      // A threshold need not be a multiple of the width: at width 50, -125 falls between -150 and
      // -100, so that bin has to be split there.
      for (double threshold : {t.positive, t.negative}) {
        EXPECT_NE(std::find(h.edges.begin(), h.edges.end(), threshold), h.edges.end())
            << threshold << " is no edge at width " << width;
      }
      // The bars of each colour hold exactly the readings of that class, those at a threshold
      // among the uncertain ones.
      const Statistics s = Summarize(readings, 0, t);
      std::array<std::size_t, 3> by_colour{};
      for (std::size_t i = 0; i < h.counts.size(); ++i) {
        // The class value serves as the index, in the order of s.counts: unlikely, uncertain,
        // likely.
        by_colour[static_cast<std::size_t>(BinClass(h, i, t))] += h.counts[i];
      }
      EXPECT_EQ(by_colour, s.counts) << t.positive << "," << t.negative << " width " << width;
    }
  }
}

TEST(HistogramOf, BinsAreRoundMultiplesOfTheIntervalAndFewEnough) {
  const double readings[] = {-460, -451, -449, -200, -199, -1};
  // -460 is taken down to -500 and -1 up to 0, which makes ten bins of 50. Both thresholds are
  // multiples of 50 already, so neither adds an edge.
  const Histogram h = HistogramOf(readings, 50, 60, {-200, -350});
  EXPECT_EQ(h.width, 50);
  EXPECT_EQ(h.edges.front(), -500);
  EXPECT_EQ(h.edges.back(), 0);
  ASSERT_EQ(h.counts.size(), 10u);
  EXPECT_EQ(h.counts[0], 2u);  // -460, -451 in [-500, -450)
  EXPECT_EQ(h.counts[1], 1u);  // -449
  // Were every bin closed at its lower edge only, -200 would join -199 in bin 6, whose colour is
  // unlikely. The bin below the positive threshold therefore includes its upper edge.
  EXPECT_EQ(h.counts[5], 1u);  // -200, uncertain, in [-250, -200]
  EXPECT_EQ(h.counts[6], 1u);  // -199 in (-200, -150)
  EXPECT_EQ(h.counts[9], 1u);
  // At a width of 5, the stretch from -460 to 0 alone would need 92 bins, so the width has to
  // grow, in whole multiples of 5. The bound of 24 is above the 20 asked for because edges at the
  // thresholds can add bins.
  const Histogram wide = HistogramOf(readings, 5, 20, {-200, -350});
  EXPECT_LE(wide.counts.size(), 24u);
  EXPECT_EQ(std::fmod(wide.width, 5), 0);
  EXPECT_TRUE(HistogramOf({}, 50, 60, {-200, -350}).counts.empty());
}

// Near 1e20 neighbouring doubles are 16384 apart, so adding a width of 50 changes nothing and
// edges could repeat. At the other extreme, a width of 1e-9 from -300 to -100 would ask for 2e11
// bins.
TEST(HistogramOf, ExtremeValuesGiveFewOrderedBinsHoldingEveryReading) {
  struct {
    std::vector<double> readings;
    double width;
  } const cases[] = {
      {{1e20}, 50},
      {{-300, -250, 1e20}, 50},
      {{-1e38, -300, 1e38}, 50},
      {{-3.4e38, 3.4e38}, 1e-9},
      {{-300, -299.5, -100}, 1e-9},
      {{-250, -250, -250}, 1e-9},
      {{1e20, 1e20 + 16384}, 1e-9},
  };
  for (const auto& c : cases) {
    const Histogram h = HistogramOf(c.readings, c.width, 60, {-200, -350});
    ASSERT_FALSE(h.counts.empty());
    EXPECT_LE(h.counts.size(), 64u) << c.readings.back();
    EXPECT_TRUE(std::is_sorted(h.edges.begin(), h.edges.end()));
    // is_sorted accepts equal neighbours. This check makes the edges strictly rising, so no bin
    // has zero width.
    EXPECT_EQ(std::adjacent_find(h.edges.begin(), h.edges.end()), h.edges.end());
    // Each row lists its readings in ascending order, so front and back are the minimum and
    // maximum. A new row must keep to that.
    EXPECT_LE(h.edges.front(), c.readings.front());
    EXPECT_GE(h.edges.back(), c.readings.back());
    std::size_t total = 0;
    for (std::size_t n : h.counts) total += n;
    EXPECT_EQ(total, c.readings.size());
  }
}

TEST(NormalQuantile, TheStandardNormalsKnownPoints) {
  // The pairs 0.975/0.025 and 0.999/0.001 mirror each other around 0.5, so an error in one tail or
  // in the sign shows up. The expected values are rounded to six decimals at most, well within the
  // tolerance of 1e-5.
  struct {
    double p, z;
  } const cases[] = {{0.5, 0},          {0.975, 1.959964},  {0.025, -1.959964},
                     {0.999, 3.090232}, {0.001, -3.090232}, {0.8413447, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(NormalQuantile(c.p), c.z, 1e-5) << c.p;
}

}  // namespace
}  // namespace halfcell::report
