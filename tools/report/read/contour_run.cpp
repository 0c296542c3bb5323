#include "tools/report/read/contour_run.h"

#include <gdal_alg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

namespace halfcell::report {

std::optional<LevelRun> OneRun(std::vector<double> levels, std::pair<double, double> readings) {
  std::sort(levels.begin(), levels.end());
  if (std::adjacent_find(levels.begin(), levels.end()) != levels.end()) return std::nullopt;
  // A single level is an interval too wide to hold a second one among finite readings.
  LevelRun run{levels[0], std::numeric_limits<float>::max(), levels};
  if (levels.size() == 1) return run;
  run.step = levels[1] - levels[0];
  const auto whole = [](double v) { return std::fabs(v) < 1e9 && v == std::round(v); };
  if (std::all_of(levels.begin(), levels.end(), whole)) {
    long long step = 0;
    for (double v : levels) step = std::gcd(step, std::llround(v - levels[0]));
    run.step = static_cast<double>(step);
  }
  // GDAL traces every level of the interval that the readings reach; one more than those asked
  // for costs more than the layer saves.
  const double traced = std::floor((readings.second - run.base) / run.step) -
                        std::ceil((readings.first - run.base) / run.step) + 1;
  if (traced > static_cast<double>(levels.size())) return std::nullopt;
  for (double v : levels) {
    if (std::round((v - run.base) / run.step) * run.step + run.base != v) return std::nullopt;
  }
  return run;
}

namespace {

struct Traced {
  const LevelRun* run;
  std::vector<ContourLine>* lines;
  bool out_of_memory = false;
};

// Takes the lines of the levels asked for as GDAL finishes them.
CPLErr TakeLine(double level, int n, double* x, double* y, void* data) {
  Traced& traced = *static_cast<Traced*>(data);
  const std::vector<double>& wanted = traced.run->wanted;
  if (n < 2 || !std::binary_search(wanted.begin(), wanted.end(), level)) return CE_None;
  // GDAL's C interface is no way for an exception.
  try {
    ContourLine line;
    line.level = level;
    line.x.resize(static_cast<std::size_t>(n));
    line.y.resize(static_cast<std::size_t>(n));
    // Pixel centres lie at half-integers in GDAL's coordinates.
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      line.x[i] = x[i] - 0.5;
      line.y[i] = y[i] - 0.5;
    }
    traced.lines->push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    traced.out_of_memory = true;
    return CE_Failure;
  }
  return CE_None;
}

}  // namespace

namespace {

// Whether GDAL's tracer, fed the grid row by row, meets only the levels of `run`: it traces
// every level of the interval between the lowest and the highest value it is fed, and throws
// through its C interface (a termination, not an error) where an infinite value or a range
// too wide for the interval makes too many.
bool TracesOnlyTheRun(const SurveyGrid& grid, const LevelRun& run) {
  // Levels finer than a microvolt made it throw too (a grid of values near 1e-25, found by
  // fuzzing); no page draws them apart, and the layer's path, where GDAL catches, takes them.
  if (!(run.step >= 1e-6)) return false;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (int r = 0; r < grid.ny; ++r) {
    for (int c = 0; c < grid.nx; ++c) {
      const double v = grid.At(c, r);
      if (std::isnan(v)) continue;
      if (!std::isfinite(v)) return false;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (!(low <= high)) return true;
  const double traced =
      std::floor((high - run.base) / run.step) - std::ceil((low - run.base) / run.step) + 1;
  return traced <= static_cast<double>(run.wanted.size());
}

}  // namespace

std::optional<std::vector<ContourLine>> TraceRun(const SurveyGrid& grid, const LevelRun& run,
                                                 double blank) {
  if (!TracesOnlyTheRun(grid, run)) return std::nullopt;
  std::vector<ContourLine> lines;
  Traced traced{&run, &lines};
  bool fed = true;
  {
    // The last lines come as the tracer is destroyed.
    std::unique_ptr<void, void (*)(void*)> tracer(
        GDAL_CG_Create(grid.nx, grid.ny, TRUE, blank, run.step, run.base, TakeLine, &traced),
        GDAL_CG_Destroy);
    if (!tracer) return std::nullopt;
    std::vector<double> row(static_cast<std::size_t>(grid.nx));
    for (int r = 0; r < grid.ny && fed; ++r) {
      for (int c = 0; c < grid.nx; ++c) {
        const double v = grid.At(c, r);
        row[static_cast<std::size_t>(c)] = std::isnan(v) ? blank : v;
      }
      fed = GDAL_CG_FeedLine(tracer.get(), row.data()) == CE_None;
    }
  }
  if (traced.out_of_memory) throw std::bad_alloc();
  if (!fed) return std::nullopt;
  return lines;
}

}  // namespace halfcell::report
