#include "tools/report/judge/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

DoubtRule DoubtRuleOf(std::span<const double> readings, double electrode_offset) {
  DoubtRule rule{DoubtfulSurvey::kNone, kMostPositive + electrode_offset,
                 kMostNegative + electrode_offset};
  if (readings.empty()) return rule;
  const auto [low, high] = std::minmax_element(readings.begin(), readings.end());
  if (std::fmax(std::fabs(*low), std::fabs(*high)) < kVoltsBelow) {
    rule.whole = DoubtfulSurvey::kVolts;
  } else if (*low > 0) {
    rule.whole = DoubtfulSurvey::kReversed;
  }
  return rule;
}

void SortReadings(std::span<double> readings) {
  // Below this, counting buys nothing.
  constexpr std::size_t kFewest = 4096;
  constexpr double kWidest = 1 << 20;
  if (readings.size() >= kFewest) {
    double low = HUGE_VAL, high = -HUGE_VAL;
    bool whole = true;
    for (double v : readings) {
      // A negative zero would come back as zero, and a NaN or an infinity has no count.
      if (!(v == std::trunc(v)) || (std::signbit(v) && v == 0) || !std::isfinite(v)) {
        whole = false;
        break;
      }
      low = std::min(low, v);
      high = std::max(high, v);
    }
    if (whole && high - low < kWidest) {
      std::vector<std::size_t> counts(static_cast<std::size_t>(high - low) + 1, 0);
      for (double v : readings) counts[static_cast<std::size_t>(v - low)] += 1;
      auto out = readings.begin();
      for (std::size_t k = 0; k < counts.size(); ++k) {
        out = std::fill_n(out, counts[k], low + static_cast<double>(k));
      }
      return;
    }
  }
  std::sort(readings.begin(), readings.end());
}

namespace {

// `sorted` in ascending order.
Spread SpreadOf(const std::vector<double>& sorted) {
  Spread s;
  s.readings = sorted.size();
  if (sorted.empty()) return s;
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
  return s;
}

// The smallest of 1, 2, 5, 10, 20, ... times `unit` that is at least `least`.
double RoundMultiple(double unit, double least) {
  if (!(least > unit)) return unit;
  const double power = std::pow(10.0, std::floor(std::log10(least / unit)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power * unit >= least) return factor * power * unit;
  }
  return 10 * power * unit;
}

}  // namespace

Statistics Summarize(std::span<const double> readings, std::size_t missing, Thresholds thresholds,
                     const DoubtRule& doubt, bool with_doubtful, std::span<const double> marked) {
  Statistics s;
  s.readings = readings.size() + marked.size();
  s.missing = missing;
  s.with_doubtful = with_doubtful;
  std::vector<double> sorted(readings.begin(), readings.end());
  SortReadings(sorted);
  std::vector<double> classified;
  classified.reserve(sorted.size());
  for (double v : sorted) {
    if (!doubt.Doubtful(v)) classified.push_back(v);
  }
  const auto middle = static_cast<std::ptrdiff_t>(sorted.size());
  sorted.insert(sorted.end(), marked.begin(), marked.end());
  SortReadings(std::span<double>(sorted).subspan(static_cast<std::size_t>(middle)));
  std::inplace_merge(sorted.begin(), sorted.begin() + middle, sorted.end());
  const Spread all = SpreadOf(sorted);
  s.minimum = all.minimum;
  s.maximum = all.maximum;
  s.mean = all.mean;
  s.median = all.median;
  s.std_dev = all.std_dev;

  s.not_classified = sorted.size() - classified.size();
  s.block = with_doubtful || s.not_classified == 0 ? all : SpreadOf(classified);
  if (classified.empty()) return s;
  s.classified_minimum = classified.front();
  s.classified_maximum = classified.back();

  std::array<std::size_t, 3> counts{};
  for (double v : classified) counts[static_cast<std::size_t>(ClassOf(v, thresholds))] += 1;
  std::array<double, 3> shares{};
  for (std::size_t i = 0; i < 3; ++i) {
    shares[i] = 100.0 * static_cast<double>(counts[i]) / static_cast<double>(classified.size());
  }
  s.shares = shares;
  s.counts = counts;
  return s;
}

std::vector<CumulativePoint> CumulativeFrequency(std::vector<double> sorted) {
  SortReadings(sorted);
  // No room is reserved: a large grid of few distinct readings needs few points.
  std::vector<CumulativePoint> points;
  const double n = static_cast<double>(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Equal readings make one step: the percentage at a potential counts all of them.
    if (i + 1 < sorted.size() && sorted[i + 1] == sorted[i]) continue;
    points.push_back({sorted[i], 100.0 * static_cast<double>(i + 1) / n});
  }
  return points;
}

std::string ShareText(double percent, std::size_t count, std::size_t of) {
  if (count > 0 && percent < 0.05) return "< 0.1 %";
  if (count < of && percent >= 99.95) return "> 99.9 %";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", percent);
  return text;
}

Histogram HistogramOf(std::span<const double> readings, double width, std::size_t most_bins,
                      Thresholds thresholds) {
  Histogram h;
  if (readings.empty() || !(width > 0) || !std::isfinite(width)) return h;
  const auto [low_at, high_at] = std::minmax_element(readings.begin(), readings.end());
  const double low = *low_at, high = *high_at;
  const double anchor = thresholds.negative;
  const double bins = static_cast<double>(std::max<std::size_t>(most_bins, 1));
  // The width follows from the range at once, never by repeated widening, so that a range of
  // 1e38 costs what a range of 100 does. Edges far from zero are kept a few million steps of
  // rounding apart, or neighbouring ones would be the same number.
  const double magnitude = std::max(
      {std::fabs(low), std::fabs(high), std::fabs(anchor), std::fabs(thresholds.positive)});
  const double least = std::max((high / bins - low / bins), magnitude * 1e-9);
  const double step = RoundMultiple(width, least);
  h.width = step;
  // A lowest reading exactly at the positive threshold needs the bin that ends there.
  const double bottom = low == thresholds.positive ? low - step / 2 : low;
  const double first = std::floor((bottom - anchor) / step);
  const double last = std::floor((high - anchor) / step) + 1;
  // Bounded whatever the rounding did: the loop runs at most that many times.
  const auto most_edges = static_cast<std::size_t>(bins) + 4;
  for (double j = first; j <= last && h.edges.size() < most_edges; j += 1) {
    h.edges.push_back(anchor + j * step);
  }
  if (h.edges.empty() || h.edges.front() > bottom) h.edges.insert(h.edges.begin(), bottom);
  if (h.edges.back() < high) h.edges.push_back(high);
  const double lowest = h.edges.front(), highest = h.edges.back();
  for (double t : {thresholds.negative, thresholds.positive}) {
    if (t > lowest && t < highest) h.edges.push_back(t);
  }
  std::sort(h.edges.begin(), h.edges.end());
  h.edges.erase(std::unique(h.edges.begin(), h.edges.end()), h.edges.end());
  if (h.edges.size() == 1) h.edges.push_back(h.edges.front() + step);
  const std::size_t count = h.edges.size() - 1;
  h.counts.assign(count, 0);
  for (double v : readings) {
    const auto above = std::upper_bound(h.edges.begin(), h.edges.end(), v);
    std::size_t i =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(above - h.edges.begin(), 1)) - 1;
    if (v == thresholds.positive && i > 0 && h.edges[i] == v) i -= 1;
    h.counts[std::min(i, count - 1)] += 1;
  }
  return h;
}

double NormalQuantile(double p) {
  // Acklam's rational approximation (relative error below 1.2e-9), enough for an axis.
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double low = 0.02425;
  if (p <= 0) return -HUGE_VAL;
  if (p >= 1) return INFINITY;
  if (p < low) {
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  if (p > 1 - low) return -NormalQuantile(1 - p);
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

}  // namespace halfcell::report
