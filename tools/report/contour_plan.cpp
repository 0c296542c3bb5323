#include "tools/report/contour_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace halfcell::report {
namespace {

constexpr int kMostLevels = 500;
// Contours are traced on blocks of about a point: finer than that no eye sees on the page.
constexpr double kContourCellsPerPoint = 1;

// Why a map gets no contour lines, or "" when it can have them.
std::string ContourNote(const SurveyGrid& grid, const Statistics& s, double intervals) {
  if (grid.nx == 0 || grid.ny == 0) return "the grid has no cells";
  if (grid.nx * grid.ny == 1) return "the grid has a single cell";
  if (grid.nx < 2 || grid.ny < 2) return "the grid has a single row or column";
  if (s.readings == 0) return "every cell is missing";
  if (s.minimum == s.maximum) return "every reading has the same value";
  // Lines closer than a cell would only blacken the map, and tracing them would take long.
  if (intervals > kMostLevels) {
    return "--interval gives more than " + std::to_string(kMostLevels) + " levels";
  }
  return "";
}

// Lines closer together than this, on average, cannot be told apart on the page.
constexpr double kLegibleSpacing = 3;
// Where a threshold's own lines are that close, its islands of one or two cells across are
// left to the cells' colours.
constexpr double kRing = 2.01;

// The length in points that the contours at multiples of `interval` (`interval` 0: at the
// thresholds alone) would have on the map, estimated before tracing them: a line crosses the
// edge between two neighbouring cells once for each level between their readings, and runs
// about pi/4 of a cell's side per crossing.
double EstimatedLength(const SurveyGrid& g, const MapPlacement& m, double interval,
                       const Thresholds& t) {
  auto levels_between = [&](double a, double b) {
    const double low = std::min(a, b), high = std::max(a, b);
    if (interval == 0) {
      return (low < t.positive && t.positive <= high ? 1.0 : 0.0) +
             (low < t.negative && t.negative <= high ? 1.0 : 0.0);
    }
    return std::floor(high / interval) - std::floor(low / interval);
  };
  double across = 0, down = 0;  // crossings of edges between columns, and between rows
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) {
      const double v = g.At(column, row);
      if (std::isnan(v)) continue;
      if (column + 1 < g.nx && !std::isnan(g.At(column + 1, row))) {
        across += levels_between(v, g.At(column + 1, row));
      }
      if (row + 1 < g.ny && !std::isnan(g.At(column, row + 1))) {
        down += levels_between(v, g.At(column, row + 1));
      }
    }
  }
  return M_PI / 4 * (across * m.cell_h + down * m.cell_w);
}

// Where the lines would lie closer than the page can show (a rough survey, or noise), the
// map keeps what can be seen and says so: the contours every k-th interval (k found before
// tracing, so that the levels left out cost nothing), and of the thresholds the pieces round
// more than an island of a cell or two, which the cells' colours show as well.
int LegibleMultiple(const SurveyGrid& g, const MapPlacement& m, double interval,
                    const Thresholds& t) {
  const double area = m.width() * m.height();
  const double length = EstimatedLength(g, m, interval, t);
  if (length <= 0 || area / length >= kLegibleSpacing) return 1;
  return static_cast<int>(std::ceil(kLegibleSpacing * length / area));
}

void DropThresholdRings(SurveyPage& page, const SurveyGrid& g, const MapPlacement& m) {
  const Thresholds& t = page.thresholds;
  const double area = m.width() * m.height();
  const double length = EstimatedLength(g, m, 0, t);
  if (length <= 0 || area / length >= kLegibleSpacing) return;
  page.dense_lines = true;
  std::size_t dropped = 0;
  std::erase_if(page.contours, [&](const ContourLine& line) {
    if (line.level != t.positive && line.level != t.negative) return false;
    const auto [x0, x1] = std::minmax_element(line.x.begin(), line.x.end());
    const auto [y0, y1] = std::minmax_element(line.y.begin(), line.y.end());
    const bool ring = *x1 - *x0 <= kRing && *y1 - *y0 <= kRing;
    dropped += ring ? 1 : 0;
    return ring;
  });
  if (dropped > 0) {
    if (!page.contour_thinned.empty()) page.contour_thinned += "; ";
    page.contour_thinned += std::to_string(dropped) +
                            " threshold islands of one or two cells left to the cells' colours";
  }
}

}  // namespace

void PlanContours(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m,
                  const Options& o) {
  const Thresholds thresholds = o.ThresholdsInForce();
  const Statistics& s = page.statistics;
  const double intervals = s.minimum ? (*s.maximum - *s.minimum) / o.interval : 0;
  page.contour_note = ContourNote(grid, s, intervals);
  if (page.contour_note.empty()) {
    const int bx = BlockFor(m.cell_w, kContourCellsPerPoint);
    const int by = BlockFor(m.cell_h, kContourCellsPerPoint);
    const SurveyGrid traced = bx == 1 && by == 1 ? SurveyGrid{} : Reduced(grid, bx, by, false);
    const SurveyGrid& source = bx == 1 && by == 1 ? grid : traced;
    MapPlacement blocks = m;
    blocks.cell_w *= bx;
    blocks.cell_h *= by;
    const int k = LegibleMultiple(source, blocks, o.interval, thresholds);
    if (k > 1) {
      page.interval = o.interval * k;
      char every[32];
      std::snprintf(every, sizeof every, "%g", o.interval);
      page.contour_thinned =
          std::string("every ") + every + " mV would lie closer than the page shows";
    }
    const std::vector<double> levels = ContourLevels(*s.minimum, *s.maximum, page.interval,
                                                     {thresholds.positive, thresholds.negative});
    page.contours = TraceContours(source, levels);
    DropThresholdRings(page, source, blocks);
    if (bx > 1 || by > 1) {
      // Traced on the means of blocks, and put back in the survey's own cell coordinates.
      for (ContourLine& line : page.contours) {
        for (double& x : line.x) x = x * bx + (bx - 1) / 2.0;
        for (double& y : line.y) y = y * by + (by - 1) / 2.0;
      }
      page.map_note += (page.map_note.empty() ? "" : "; ") +
                       std::string("contours of the means of ") + std::to_string(bx) + " x " +
                       std::to_string(by) + " cells";
    }
  }
}

}  // namespace halfcell::report
