// The numbers of a survey: how many readings and missing cells, their spread, and the share of
// readings in each corrosion class. Pure: readings in, numbers out, so every rule (a reading
// exactly at a threshold, an even count, a grid without readings) is checked by hand.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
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
};

// `readings` are the cells that hold a value; `missing` counts the others.
Statistics Summarize(std::span<const double> readings, std::size_t missing, Thresholds thresholds);

// The readings in ascending order with the cumulative percentage of readings at or below each:
// the points of the cumulative frequency plot.
struct CumulativePoint {
  double potential;
  double percent;
};
std::vector<CumulativePoint> CumulativeFrequency(std::span<const double> readings);

}  // namespace halfcell::report
