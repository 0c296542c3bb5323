// The numbers of a survey: how many readings and missing cells, their spread, and the share of
// readings in each corrosion class. Pure: readings in, numbers out, so every rule (a reading
// exactly at a threshold, an even count, a grid without readings) is checked by hand.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halfcell::report {

// The reference electrode the logger used. Its thresholds are those of copper/copper sulfate
// moved by the electrode's offset to it.
enum class Electrode { kCse, kSce, kAgCl };

// Two potentials in mV, `positive` more positive than (or equal to) `negative`.
struct Thresholds {
  double positive;
  double negative;
};

Thresholds ElectrodeThresholds(Electrode electrode);
// "cse", "sce", "agcl": the option's words and the JSON's.
std::string_view ElectrodeKey(Electrode electrode);
// "copper/copper sulfate (CSE)" and so on, for the page.
std::string_view ElectrodeLabel(Electrode electrode);
std::optional<Electrode> ElectrodeOfKey(std::string_view key);

enum class CorrosionClass { kUnlikely, kUncertain, kLikely };
inline constexpr std::array<CorrosionClass, 3> kClasses = {
    CorrosionClass::kUnlikely, CorrosionClass::kUncertain, CorrosionClass::kLikely};

// A reading exactly at a threshold is uncertain.
CorrosionClass ClassOf(double reading, Thresholds thresholds);

// Beyond these (for copper/copper sulfate, moved with the electrode) a reading is doubtful.
inline constexpr double kMostPositive = 100;
inline constexpr double kMostNegative = -1000;
// All readings below this in magnitude: volts, most likely.
inline constexpr double kVoltsBelow = 5;

// Readings that a warning marks doubtful. They are counted apart and never classified: a
// share of the deck "corrosion unlikely" made of reversed leads or of volts would be a
// confident wrong result, and a fault reading beyond what concrete gives is no potential of
// the steel.
enum class DoubtfulSurvey { kNone, kVolts, kReversed };
struct DoubtRule {
  DoubtfulSurvey whole = DoubtfulSurvey::kNone;  // every reading is doubtful
  double most_positive = INFINITY;
  double most_negative = -HUGE_VAL;
  bool Doubtful(double v) const {
    return whole != DoubtfulSurvey::kNone || v > most_positive || v < most_negative;
  }
};
// The rule for a survey's readings: all below 5 in magnitude is volts, all positive reversed
// leads, and otherwise the limits moved by `electrode_offset` (mV the electrode reads above
// copper/copper sulfate).
DoubtRule DoubtRuleOf(std::span<const double> readings, double electrode_offset);
std::string_view ClassKey(CorrosionClass c);      // "unlikely", "uncertain", "likely"
std::string_view ClassMeaning(CorrosionClass c);  // what the class says about the steel

// Minimum, maximum, mean, median and sample standard deviation of some readings; none of them
// exist without readings.
struct Spread {
  std::size_t readings = 0;
  std::optional<double> minimum, maximum, mean, median, std_dev;
};

struct Statistics {
  std::size_t readings = 0;
  std::size_t missing = 0;
  // Of every reading, doubtful or not: the range the map and its contours cover.
  std::optional<double> minimum, maximum, mean, median, std_dev;
  // Percent of the classified readings in each class, in the order of kClasses; absent when
  // no reading is classified.
  std::optional<std::array<double, 3>> shares;
  // Classified readings in each class, in the order of kClasses.
  std::array<std::size_t, 3> counts{};
  // Doubtful readings, in no class.
  std::size_t not_classified = 0;
  // The range of the classified readings; absent when none is classified.
  std::optional<double> classified_minimum, classified_maximum;
  std::size_t Classified() const { return counts[0] + counts[1] + counts[2]; }
  // What the statistics block states: the classified readings, or with `with_doubtful`
  // every reading.
  Spread block;
  bool with_doubtful = false;
};

// `readings` and `marked` are the cells that hold a value; `missing` counts the others. The
// `marked` readings came from a field or a row of the survey file that is doubtful whatever
// the value it gave. They and the readings that `doubt` marks are left out of the classes,
// and out of the block unless `with_doubtful`.
Statistics Summarize(std::span<const double> readings, std::size_t missing, Thresholds thresholds,
                     const DoubtRule& doubt = {}, bool with_doubtful = false,
                     std::span<const double> marked = {});

// Sorts readings in ascending order, as std::sort does. Whole millivolts within a range of a
// million, which is what a logger reads, are counted instead of compared: a grid of 16 million
// readings is sorted several times on its way to a page.
void SortReadings(std::span<double> readings);

// The readings in ascending order with the cumulative percentage of readings at or below each:
// the points of the cumulative frequency plot.
struct CumulativePoint {
  double potential;
  double percent;
};
std::vector<CumulativePoint> CumulativeFrequency(std::vector<double> readings);

// A share as the page and the terminal print it: one decimal, "< 0.1 %" for a share that is
// not zero but would round to it, so that a single active reading is never shown as none, and
// "> 99.9 %" for `count` short of `of` that would round to 100.0, so that one is never all.
std::string ShareText(double percent, std::size_t count, std::size_t of);

// The histogram beside the cumulative plot: bins of `width` mV widened by a round factor
// (1, 2 or 5 times a power of ten) until at most about `most_bins` cover the readings, laid so
// that both thresholds are edges. Every bin then lies in one class; bin i is [edges[i],
// edges[i + 1]), except that a reading exactly at the positive threshold, being uncertain, is
// counted in the bin that ends there, and the last bin holds its upper edge. Empty without
// readings.
struct Histogram {
  double width = 0;           // of the bins that no threshold cuts
  std::vector<double> edges;  // ascending, one more than counts
  std::vector<std::size_t> counts;
};
Histogram HistogramOf(std::span<const double> readings, double width, std::size_t most_bins,
                      Thresholds thresholds);

// The standard normal quantile of p in (0, 1): the axis of the normal-probability plot.
double NormalQuantile(double p);

}  // namespace halfcell::report
