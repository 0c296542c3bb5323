// The numbers of a survey: how many readings and missing cells, their spread, and the share of
// readings in each corrosion class. Pure: readings in, numbers out, so every rule (a reading
// exactly at a threshold, an even count, a grid without readings) is checked by hand.
#pragma once

#include <array>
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
std::string_view ClassKey(CorrosionClass c);      // "unlikely", "uncertain", "likely"
std::string_view ClassMeaning(CorrosionClass c);  // what the class says about the steel

struct Statistics {
  std::size_t readings = 0;
  std::size_t missing = 0;
  // None of these exist for a grid without readings.
  std::optional<double> minimum, maximum, mean, median, std_dev;
  // Percent of the readings in each class, in the order of kClasses.
  std::optional<std::array<double, 3>> shares;
  // Readings in each class, in the order of kClasses.
  std::array<std::size_t, 3> counts{};
};

// `readings` are the cells that hold a value; `missing` counts the others.
Statistics Summarize(std::span<const double> readings, std::size_t missing, Thresholds thresholds);

// The readings in ascending order with the cumulative percentage of readings at or below each:
// the points of the cumulative frequency plot.
struct CumulativePoint {
  double potential;
  double percent;
};
std::vector<CumulativePoint> CumulativeFrequency(std::vector<double> readings);

// A share as the page and the terminal print it: one decimal, and "< 0.1 %" for a share that
// is not zero but would round to it, so that a single active reading is never shown as none.
std::string ShareText(double percent, std::size_t count);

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
