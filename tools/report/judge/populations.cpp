#include "tools/report/judge/populations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "tools/report/judge/mixture_fit.h"
#include "tools/report/judge/statistics.h"

namespace halfcell::report {
namespace {

Weighted Compress(std::span<const double> readings) {
  std::vector<double> sorted(readings.begin(), readings.end());
  SortReadings(sorted);
  Weighted w;
  for (double r : sorted) {
    if (!w.value.empty() && w.value.back() == r) {
      w.count.back() += 1;
    } else {
      w.value.push_back(r);
      w.count.push_back(1);
    }
  }
  w.total = static_cast<double>(sorted.size());
  return w;
}

Population OneOf(const Weighted& w) {
  double sum = 0;
  for (std::size_t i = 0; i < w.value.size(); ++i) sum += w.count[i] * w.value[i];
  const double mean = sum / w.total;
  double squares = 0;
  for (std::size_t i = 0; i < w.value.size(); ++i) {
    squares += w.count[i] * (w.value[i] - mean) * (w.value[i] - mean);
  }
  return {mean, std::sqrt(squares / w.total), 1.0};
}

double LogDensity(const Population& p, double x) { return LogDensityOf(p)(x); }

// One population's log-likelihood at its maximum: n/2 (ln 2 pi s^2 + 1), negated.
double LogLikelihoodOne(const Weighted& w, const Population& p) {
  const double var = std::max(p.std_dev * p.std_dev, std::numeric_limits<double>::min());
  return -0.5 * w.total * (std::log(2 * std::numbers::pi * var) + 1);
}

// The start of a fit split at the q-quantile: each side's own mean and spread.
Mixture SplitStart(const Weighted& w, double q, double floor) {
  const double cut = q * w.total;
  double seen = 0;
  Weighted lower, upper;
  for (std::size_t i = 0; i < w.value.size(); ++i) {
    Weighted& side = seen < cut ? lower : upper;
    side.value.push_back(w.value[i]);
    side.count.push_back(w.count[i]);
    side.total += w.count[i];
    seen += w.count[i];
  }
  Mixture m;
  if (lower.total == 0 || upper.total == 0) return m;
  m.active = OneOf(lower);
  m.passive = OneOf(upper);
  m.active.std_dev = std::max(floor, m.active.std_dev);
  m.passive.std_dev = std::max(floor, m.passive.std_dev);
  m.active.share = lower.total / w.total;
  m.passive.share = upper.total / w.total;
  return m;
}

// Bounds on the passes of one fit, far above what a fit takes (at most 74 from a start and 46
// for a resample over a thousand surveys of mixtures, spikes and uniform noise): they only stop
// a fit that cannot converge.
constexpr int kMostPassesFromAStart = 3000;
constexpr int kMostPassesForAResample = 600;

Mixture BestMixture(const Weighted& w, double floor) {
  Mixture best;
  for (double q : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}) {
    const Mixture start = SplitStart(w, q, floor);
    if (start.active.share == 0) continue;
    const Mixture fitted = FitMixture(w, start, floor, kMostPassesFromAStart);
    if (fitted.log_likelihood > best.log_likelihood) best = fitted;
  }
  return best;
}

// The potential where the active population's probability is `p`: the root of a quadratic in
// the potential (the log of the ratio of the weighted densities), the one nearest the middle
// of the two means, where the probability falls from the active to the passive side.
std::optional<double> PotentialAt(const Population& a, const Population& p, double probability) {
  const double va = a.std_dev * a.std_dev, vp = p.std_dev * p.std_dev;
  const double qa = -0.5 / va + 0.5 / vp;
  const double qb = a.mean / va - p.mean / vp;
  const double qc = -0.5 * a.mean * a.mean / va + 0.5 * p.mean * p.mean / vp +
                    std::log(a.share / a.std_dev) - std::log(p.share / p.std_dev) -
                    std::log(probability / (1 - probability));
  const double middle = 0.5 * (a.mean + p.mean);
  if (std::abs(qa) < 1e-15 * (std::abs(qb) + 1e-300)) {
    if (qb == 0) return std::nullopt;
    return -qc / qb;
  }
  const double disc = qb * qb - 4 * qa * qc;
  if (disc < 0) return std::nullopt;
  const double root = std::sqrt(disc);
  const double r1 = (-qb + root) / (2 * qa), r2 = (-qb - root) / (2 * qa);
  return std::abs(r1 - middle) < std::abs(r2 - middle) ? r1 : r2;
}

std::optional<StructurePotentials> PotentialsOf(const Population& a, const Population& p) {
  const auto equal = PotentialAt(a, p, 0.5);
  const auto a90 = PotentialAt(a, p, 0.9);
  const auto a10 = PotentialAt(a, p, 0.1);
  if (!equal || !a90 || !a10) return std::nullopt;
  if (!(*a90 <= *equal && *equal <= *a10)) return std::nullopt;
  return StructurePotentials{*equal, *a90, *a10};
}

// A small generator of our own, so that the bootstrap draws the same resamples with every
// standard library.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

// A resample's counts, drawn with replacement from the readings: a uniform draw lands on the
// value whose cumulative count is the first above it. Where each stretch of `bucket` readings
// starts among the cumulative counts is kept, so that a draw walks a few values from there
// instead of searching them all (the largest grid draws hundreds of millions of times); as the
// counts are whole, a stretch of one reading is its value, and the walk is left out.
class Resampler {
 public:
  explicit Resampler(const Weighted& w)
      : cumulative_(w.count.size()),
        total_(w.total),
        bucket_(std::max(1.0, std::floor(w.total / (1 << 18)))),
        start_of_(static_cast<std::size_t>(w.total / bucket_) + 2, 0),
        drawn_(w.count.size()) {
    double running = 0;
    for (std::size_t i = 0; i < w.count.size(); ++i) cumulative_[i] = running += w.count[i];
    std::uint32_t at = 0;
    for (std::size_t k = 0; k < start_of_.size(); ++k) {
      while (at + 1 < cumulative_.size() && !(cumulative_[at] > static_cast<double>(k) * bucket_)) {
        ++at;
      }
      start_of_[k] = at;
    }
  }

  void Draw(SplitMix64& random, std::size_t draws, std::vector<double>& counts) {
    std::fill(drawn_.begin(), drawn_.end(), 0);
    const std::size_t last = cumulative_.size() - 1;
    if (bucket_ == 1) {
      // Uniform() * total_ to the bit, as scaling by a power of two is exact; a draw that
      // rounds up to total_ lands on the last value, as start_of_[total_] is the last.
      const double scale = total_ * 0x1.0p-53;
      for (std::size_t k = 0; k < draws; ++k) {
        ++drawn_[start_of_[static_cast<std::size_t>(static_cast<double>(random.Next() >> 11) *
                                                    scale)]];
      }
    } else {
      for (std::size_t k = 0; k < draws; ++k) {
        const double u = random.Uniform() * total_;
        std::size_t at = u < total_ ? start_of_[static_cast<std::size_t>(u / bucket_)] : last;
        while (at < last && !(cumulative_[at] > u)) ++at;
        ++drawn_[at];
      }
    }
    std::copy(drawn_.begin(), drawn_.end(), counts.begin());
  }

 private:
  std::vector<double> cumulative_;
  double total_, bucket_;
  std::vector<std::uint32_t> start_of_;
  std::vector<std::uint32_t> drawn_;
};

std::optional<StructurePotentials> BootstrapSpread(const Weighted& w, const Mixture& fit,
                                                   double floor) {
  const auto n = static_cast<std::size_t>(w.total);
  const int resamples =
      static_cast<int>(std::clamp<std::size_t>(kMostBootstrapDraws / std::max<std::size_t>(n, 1),
                                               kFewestBootstrapResamples, kBootstrapResamples));
  // Past kMostBootstrapDraws in all, each resample draws fewer than the survey holds, and
  // the spread of its fits is scaled to the survey's size by the square root of the ratio,
  // as the spread of a fitted potential falls with the readings' number: the largest grid
  // would otherwise draw 40 times its 16 million readings, most of its page's time.
  const std::size_t draws = std::min(n, kMostBootstrapDraws / kFewestBootstrapResamples);
  const double scale = std::sqrt(static_cast<double>(draws) / static_cast<double>(n));
  Resampler resampler(w);
  SplitMix64 random{0x5EED5EEDull};
  double s[3] = {0, 0, 0}, ss[3] = {0, 0, 0};
  int kept = 0;
  Weighted resample = w;
  for (int b = 0; b < resamples; ++b) {
    resampler.Draw(random, draws, resample.count);
    const Mixture m = FitMixture(resample, fit, floor, kMostPassesForAResample);
    const auto p = PotentialsOf(m.active, m.passive);
    if (!p) continue;
    const double v[3] = {p->equal, p->active_90, p->active_10};
    for (int i = 0; i < 3; ++i) {
      s[i] += v[i];
      ss[i] += v[i] * v[i];
    }
    ++kept;
  }
  if (kept < 2) return std::nullopt;
  auto spread = [&](int i) {
    const double mean = s[i] / kept;
    return scale * std::sqrt(std::max(0.0, (ss[i] - kept * mean * mean) / (kept - 1)));
  };
  return StructurePotentials{spread(0), spread(1), spread(2)};
}

}  // namespace

double ActiveProbability(const std::vector<Population>& two, double potential) {
  const double la = LogDensity(two[0], potential);
  const double lp = LogDensity(two[1], potential);
  return 1 / (1 + std::exp(lp - la));
}

PopulationFit FitPopulations(std::span<const double> readings) {
  PopulationFit fit;
  if (readings.empty()) {
    fit.why_one = "no readings";
    return fit;
  }
  const Weighted w = Compress(readings);
  const Population one = OneOf(w);
  fit.populations = {one};
  const double ln_n = std::log(w.total);
  fit.bic_one = -2 * LogLikelihoodOne(w, one) + 2 * ln_n;
  if (w.total < static_cast<double>(kFewestForTwoPopulations)) {
    fit.why_one = "too few readings";
    return fit;
  }
  if (w.value.size() < 2) {
    fit.why_one = "every reading the same";
    return fit;
  }
  const double floor = std::max(1.0, 0.02 * one.std_dev);
  const Mixture two = BestMixture(w, floor);
  if (!std::isfinite(two.log_likelihood)) {
    fit.why_one = "two populations do not fit";
    return fit;
  }
  fit.bic_two = -2 * two.log_likelihood + 5 * ln_n;
  if (!(*fit.bic_two + kBicMargin < fit.bic_one)) {
    fit.why_one = "one population fits as well";
    return fit;
  }
  if (two.active.share < kSmallestShare || two.passive.share < kSmallestShare) {
    fit.why_one = "one of two populations too small";
    return fit;
  }
  if (two.passive.mean - two.active.mean <= std::max(two.active.std_dev, two.passive.std_dev)) {
    fit.why_one = "the two populations' means lie within a standard deviation";
    return fit;
  }
  const auto potentials = PotentialsOf(two.active, two.passive);
  if (!potentials) {
    fit.why_one = "the two populations' densities do not cross between them";
    return fit;
  }
  fit.populations = {two.active, two.passive};
  fit.potentials = potentials;
  fit.uncertainty = BootstrapSpread(w, two, floor);
  return fit;
}

double Percentile(std::span<const double> sorted, double p) {
  const double rank = p / 100 * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double frac = rank - static_cast<double>(lo);
  return sorted[lo] + frac * (sorted[hi] - sorted[lo]);
}

std::optional<std::array<double, 5>> PercentilesOf(std::vector<double>&& readings) {
  if (readings.empty()) return std::nullopt;
  SortReadings(readings);
  std::array<double, 5> out{};
  for (std::size_t i = 0; i < kPercentiles.size(); ++i) {
    out[i] = Percentile(readings, kPercentiles[i]);
  }
  return out;
}

}  // namespace halfcell::report
