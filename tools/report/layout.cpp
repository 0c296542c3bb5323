/*
 * Computes page positions and axis values by plain arithmetic, with no state kept between calls.
 * ReportPageLayout gives fixed boxes, and FitMap centres a grid in whichever box it is handed. The
 * two list builders step through whole multiples of a step, so values fall on round numbers.
 */
#include "tools/report/layout.h"

#include <algorithm>
#include <cmath>

namespace halfcell::report {

PageLayout ReportPageLayout() {
  constexpr double margin = 40;
  PageLayout p;
  p.header = {margin, margin, kPageWidth - 2 * margin, 78};
  // The map keeps room on its left and below for the axis labels.
  p.map_area = {margin + 42, 140, 400, 380};
  p.colour_bar = {margin + 42 + 400 + 24, 140, 14, 380};
  p.cumulative = {margin + 42, 585, 215, 185};
  p.statistics = {margin + 300, 575, kPageWidth - 2 * margin - 300, 220};
  return p;
}

MapPlacement FitMap(int nx, int ny, const Rect& area) {
  MapPlacement m{};
  m.nx = nx;
  m.ny = ny;
  const int wide = std::max(nx, 1);
  const int high = std::max(ny, 1);
  // The tighter direction sets the side: 100 by 50 cells in 400 by 380 points give min(4, 7.6) =
  // 4.
  m.cell = std::min(area.width / wide, area.height / high);
  m.left = area.x + (area.width - m.cell * wide) / 2;
  m.top = area.y + (area.height - m.cell * high) / 2;
  return m;
}

std::vector<double> NiceTicks(double low, double high, int target) {
  if (!(high > low)) return {low};
  const double raw = (high - low) / std::max(target, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // For -600 to 0 with target 5, raw is 120 and power 100, so the step becomes 200.
    step = factor * power;
    if (step >= raw) break;
  }
  std::vector<double> ticks;
  // A tick within a rounding error of an end still counts.
  const double slack = step * 1e-9;
  for (double k = std::ceil((low - slack) / step); k * step <= high + slack; k += 1) {
    ticks.push_back(k * step == 0 ? 0.0 : k * step);
  }
  return ticks;
}

std::vector<double> ContourLevels(double low, double high, double interval,
                                  const std::vector<double>& thresholds) {
  std::vector<double> levels;
  if (interval > 0 && high >= low) {
    for (double k = std::ceil(low / interval); k * interval <= high; k += 1) {
      levels.push_back(k * interval == 0 ? 0.0 : k * interval);
    }
  }
  for (double t : thresholds) {
    if (t >= low && t <= high) levels.push_back(t);
  }
  std::sort(levels.begin(), levels.end());
  // unique drops only equal neighbours, hence the sort first; a threshold of -200 that is also a
  // multiple of 50 stays once.
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

}  // namespace halfcell::report
