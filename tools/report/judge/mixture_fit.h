// The maximum-likelihood fit of two normal populations to readings given as distinct values with
// their counts, from a given start: what the populations' fit and its bootstrap run, from
// several starts and over many resamples. Pure and deterministic; nothing in it fails: a fit
// that cannot go on stops where it is, and its caller judges the result.
#pragma once

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tools/report/judge/populations.h"

namespace halfcell::report {

// Readings as distinct values with their counts: loggers read whole millivolts, so even the
// largest survey holds a few thousand distinct values, and every pass of the fit runs over
// those instead of over the readings.
struct Weighted {
  std::vector<double> value;
  std::vector<double> count;
  double total = 0;
};

// A population's log density, its share included and its constant part taken once: the fit
// evaluates it for every distinct value at every pass.
struct LogDensityOf {
  explicit LogDensityOf(const Population& p)
      : mean(p.mean),
        std_dev(p.std_dev),
        constant(std::log(p.share) - std::log(p.std_dev) - 0.5 * std::log(2 * std::numbers::pi)) {}
  double operator()(double x) const {
    const double z = (x - mean) / std_dev;
    return constant - 0.5 * z * z;
  }
  double mean, std_dev, constant;
};

struct Mixture {
  Population active, passive;
  double log_likelihood = -std::numeric_limits<double>::infinity();
};

// One pass over the values: the mixture's log-likelihood and the sums of the expectation step
// that the next parameters come from.
struct Pass {
  double log_likelihood = 0;
  double na = 0, sa = 0, saa = 0, np = 0, sp = 0, spp = 0;
};

Pass PassOver(const Weighted& w, const Mixture& m);

// The parameters that one expectation-maximisation step takes a pass's sums to. Each standard
// deviation is held at or above `floor`, so that a component cannot collapse onto one repeated
// value and claim an unbounded likelihood.
Mixture StepFrom(const Pass& s, double total, double floor);

// Climbs from `start` to a maximum of the likelihood, as expectation-maximisation's plain steps
// do but in far fewer passes (at most `most_passes` over the values), and gives it with the
// active population (the lower mean) first.
Mixture FitMixture(const Weighted& w, const Mixture& start, double floor, int most_passes);

}  // namespace halfcell::report
