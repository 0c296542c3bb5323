#include "tools/report/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace halfcell::report {

Thresholds ElectrodeThresholds(Electrode electrode) {
  // Offsets to copper/copper sulfate: the same steel reads this much more positive against
  // the other electrodes, so the thresholds move up by as much.
  double offset = 0;
  switch (electrode) {
    case Electrode::kCse:
      offset = 0;
      break;
    case Electrode::kSce:
      offset = 75;
      break;
    case Electrode::kAgCl:
      offset = 119;
      break;
  }
  return {-200 + offset, -350 + offset};
}

std::string_view ElectrodeKey(Electrode electrode) {
  switch (electrode) {
    case Electrode::kSce:
      return "sce";
    case Electrode::kAgCl:
      return "agcl";
    case Electrode::kCse:
      break;
  }
  return "cse";
}

std::string_view ElectrodeLabel(Electrode electrode) {
  switch (electrode) {
    case Electrode::kSce:
      return "saturated calomel (SCE)";
    case Electrode::kAgCl:
      return "silver/silver chloride, sat. KCl (Ag/AgCl)";
    case Electrode::kCse:
      break;
  }
  return "copper/copper sulfate (CSE)";
}

std::optional<Electrode> ElectrodeOfKey(std::string_view key) {
  for (Electrode e : {Electrode::kCse, Electrode::kSce, Electrode::kAgCl}) {
    if (ElectrodeKey(e) == key) return e;
  }
  return std::nullopt;
}

CorrosionClass ClassOf(double reading, Thresholds thresholds) {
  if (reading > thresholds.positive) return CorrosionClass::kUnlikely;
  if (reading < thresholds.negative) return CorrosionClass::kLikely;
  return CorrosionClass::kUncertain;
}

std::string_view ClassKey(CorrosionClass c) {
  switch (c) {
    case CorrosionClass::kUnlikely:
      return "unlikely";
    case CorrosionClass::kLikely:
      return "likely";
    case CorrosionClass::kUncertain:
      break;
  }
  return "uncertain";
}

std::string_view ClassMeaning(CorrosionClass c) {
  switch (c) {
    case CorrosionClass::kUnlikely:
      return "corrosion unlikely (90% probability of no corrosion)";
    case CorrosionClass::kLikely:
      return "corrosion likely (90% probability of corrosion)";
    case CorrosionClass::kUncertain:
      break;
  }
  return "corrosion activity uncertain";
}

Statistics Summarize(std::span<const double> readings, std::size_t missing, Thresholds thresholds) {
  Statistics s;
  s.readings = readings.size();
  s.missing = missing;
  if (readings.empty()) return s;

  std::vector<double> sorted(readings.begin(), readings.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  s.minimum = sorted.front();
  s.maximum = sorted.back();
  s.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;

  // Summing the sorted values keeps the rounding of large grids from depending on the order
  // of the rows; the spread is taken about the mean in a second pass, which stays accurate
  // where the readings lie close together far from zero.
  const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(n);
  s.mean = mean;
  double squares = 0;
  for (double v : sorted) squares += (v - mean) * (v - mean);
  s.std_dev = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;

  std::array<std::size_t, 3> counts{};
  for (double v : sorted) counts[static_cast<std::size_t>(ClassOf(v, thresholds))] += 1;
  std::array<double, 3> shares{};
  for (std::size_t i = 0; i < 3; ++i) {
    shares[i] = 100.0 * static_cast<double>(counts[i]) / static_cast<double>(n);
  }
  s.shares = shares;
  return s;
}

std::vector<CumulativePoint> CumulativeFrequency(std::span<const double> readings) {
  std::vector<double> sorted(readings.begin(), readings.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<CumulativePoint> points;
  points.reserve(sorted.size());
  const double n = static_cast<double>(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Equal readings make one step: the percentage at a potential counts all of them.
    if (i + 1 < sorted.size() && sorted[i + 1] == sorted[i]) continue;
    points.push_back({sorted[i], 100.0 * static_cast<double>(i + 1) / n});
  }
  return points;
}

}  // namespace halfcell::report
