// Contour levels that GDAL's row-by-row tracer takes as one interval, and that tracing.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// Levels that GDAL's tracer takes as one interval: each is base + k * step to the bit for a
// whole k, so that the lines it traces are at the very levels asked for. The interval's other
// levels are traced too and their lines dropped.
struct LevelRun {
  double base, step;
  std::vector<double> wanted;  // ascending
};

// The levels as one interval, if they are one: evenly spaced, or whole millivolts on the
// multiples of a common step, as a page's contours and its two thresholds are; `readings` is
// the least and the greatest reading.
std::optional<LevelRun> OneRun(std::vector<double> levels, std::pair<double, double> readings);

// GDAL's tracer fed row by row, its lines taken as they come: no raster or vector data set
// between, whose features cost more to make and read back than the tracing itself. `blank`
// stands for a missing cell. Nothing where GDAL fails; its message says why.
std::optional<std::vector<ContourLine>> TraceRun(const SurveyGrid& grid, const LevelRun& run,
                                                 double blank);

}  // namespace halfcell::report
