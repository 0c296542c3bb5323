// The structure's own reading of its potentials: the classified readings fitted as one or two
// normal populations (passive and active), the potentials where a reading is as likely, 90 %
// and 10 % likely to be active, their uncertainty, and the percentiles. Pure and deterministic:
// the same readings always give the same fit, so a page can be checked against its numbers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halfcell::report {

// One normal population: mean and standard deviation in mV, share of the readings (0 to 1).
struct Population {
  double mean = 0;
  double std_dev = 0;
  double share = 0;
};

// The potentials (mV) where the probability of belonging to the active population is 50 %
// (the weighted densities cross), 90 % and 10 %.
struct StructurePotentials {
  double equal = 0;
  double active_90 = 0;
  double active_10 = 0;
};

struct PopulationFit {
  // One population, or two with the active (more negative) one first.
  std::vector<Population> populations;
  // Only where two populations were accepted.
  std::optional<StructurePotentials> potentials;
  // The standard deviation of each potential over bootstrap resamples of the readings.
  std::optional<StructurePotentials> uncertainty;
  // Bayesian information criterion of one population and of two (lower is better); the second
  // is absent where too few readings were given to fit two.
  double bic_one = 0;
  std::optional<double> bic_two;
  // Why two populations were not accepted, empty where they were.
  std::string why_one;
};

// Fewer readings than this are never split into two populations: the mixture's five
// parameters would follow the noise.
inline constexpr std::size_t kFewestForTwoPopulations = 30;
// Two populations are accepted only where their BIC is lower than one population's by this
// much ("very strong" evidence on the usual scale), each holds at least kSmallestShare of the
// readings, and their means lie more than one of the larger standard deviations apart.
inline constexpr double kBicMargin = 10;
inline constexpr double kSmallestShare = 0.05;
// Resamples of the bootstrap, fewer for very large surveys so that the fit's time stays
// bounded: at most kMostBootstrapDraws readings drawn in all. Never fewer than
// kFewestBootstrapResamples; a survey too large for that many draws its resamples smaller
// than itself and scales their spread to its own size.
inline constexpr int kBootstrapResamples = 100;
inline constexpr std::size_t kFewestBootstrapResamples = 40;
inline constexpr std::size_t kMostBootstrapDraws = 20'000'000;
// A potential whose bootstrap standard deviation exceeds this (mV) is called wide on the page.
inline constexpr double kWideUncertainty = 25;

PopulationFit FitPopulations(std::span<const double> readings);

// The probability that a reading at `potential` belongs to the active population of a fit of
// two populations (populations[0] active).
double ActiveProbability(const std::vector<Population>& two, double potential);

// The percentiles the report states, of `readings` by linear interpolation between the two
// nearest ranks (the p-th percentile of n sorted readings lies at rank p/100 * (n - 1),
// counting from 0): the definition most statistics packages use by default.
inline constexpr std::array<int, 5> kPercentiles = {5, 10, 50, 90, 95};
std::optional<std::array<double, 5>> PercentilesOf(std::vector<double>&& readings);
double Percentile(std::span<const double> sorted, double p);

}  // namespace halfcell::report
