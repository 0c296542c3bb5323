#include "tools/report/draw/layout.h"

#include <algorithm>
#include <cmath>

namespace halfcell::report {

PageLayout ReportPageLayout(double map_top) {
  PageLayout p;
  // The map keeps room on its left and below for the axis labels, the colour bar and the
  // legend of its lines on its right.
  p.map_area = {kMargin + 45, map_top, 390, 505 - map_top};
  p.colour_bar = {kMargin + 45 + 390 + 22, map_top, 12, 505 - map_top - 95};
  p.orientation = 548;
  p.histogram = {kMargin + 34, 575, 200, 105};
  p.cumulative = {kMargin + 300, 575, 218, 105};
  p.statistics = {kMargin, 732, 118, 90};
  p.classes = {kMargin + 132, 732, 232, 90};
  p.worst = {kMargin + 378, 732, kPageWidth - 2 * kMargin - 378, 90};
  p.footer = 830;
  return p;
}

MapPlacement FitMap(int nx, int ny, const Rect& area, double aspect) {
  MapPlacement m{};
  m.nx = nx;
  m.ny = ny;
  const int wide = std::max(nx, 1);
  const int high = std::max(ny, 1);
  m.cell_w = std::min(area.width / wide, area.height / (high * aspect));
  m.cell_h = m.cell_w * aspect;
  m.left = area.x + (area.width - m.cell_w * wide) / 2;
  m.top = area.y + (area.height - m.cell_h * high) / 2;
  return m;
}

namespace {

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least `raw`, or ten times
// that power.
double RoundStep(double raw) {
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10.0 * power;
}

}  // namespace

std::vector<double> NiceTicks(double low, double high, int target) {
  if (!(high > low)) return {low};
  target = std::max(target, 1);
  // Divided before subtracting, so that a range of -1e38 to 1e38 does not overflow.
  const double raw = high / target - low / target;
  const double step = RoundStep(raw);
  // Far from zero a step can be finer than the numbers' own rounding: multiples of it are no
  // longer distinct, and only the ends are honest ticks.
  const double magnitude = std::max(std::fabs(low), std::fabs(high));
  if (!std::isfinite(step) || step < magnitude * 1e-12) return {low, high};
  // A tick within a rounding error of an end still counts.
  const double slack = step * 1e-9;
  const double first = std::ceil((low - slack) / step);
  const double last = std::floor((high + slack) / step);
  std::vector<double> ticks;
  // Counted rather than stepped: at most a few more than the target, whatever the rounding.
  for (double k = 0; first + k <= last && k <= 4.0 * target + 2; k += 1) {
    const double v = (first + k) * step;
    ticks.push_back(v == 0 ? 0.0 : v);
  }
  if (ticks.empty()) return {low, high};
  return ticks;
}

std::vector<double> FittingTicks(double low, double high, double length,
                                 const std::function<double(double)>& extent, double gap) {
  std::vector<double> ticks;
  for (int target = 8; target >= 1; --target) {
    ticks = NiceTicks(low, high, target);
    bool apart = true;
    for (std::size_t i = 1; i < ticks.size() && apart; ++i) {
      const double distance = length * (ticks[i] / (high - low) - ticks[i - 1] / (high - low));
      apart = distance >= (extent(ticks[i]) + extent(ticks[i - 1])) / 2 + gap;
    }
    if (apart && (ticks.size() >= 2 || !(high > low))) return ticks;
  }
  // However short the axis, its two ends are told: the caller spreads their labels apart.
  if (high > low) return {low, high};
  return {low};
}

std::vector<double> SpreadApart(std::vector<double> positions, double least) {
  if (positions.size() < 2) return positions;
  const double before = (positions.front() + positions.back()) / 2;
  for (std::size_t i = 1; i < positions.size(); ++i) {
    positions[i] = std::max(positions[i], positions[i - 1] + least);
  }
  const double shift = before - (positions.front() + positions.back()) / 2;
  for (double& p : positions) p += shift;
  return positions;
}

std::vector<double> ContourLevels(double low, double high, double interval,
                                  const std::vector<double>& thresholds, std::size_t most) {
  std::vector<double> levels;
  if (interval > 0 && high >= low) {
    const double first = std::ceil(low / interval);
    const double last = std::floor(high / interval);
    for (double k = 0; first + k <= last && levels.size() < most; k += 1) {
      const double v = (first + k) * interval;
      levels.push_back(v == 0 ? 0.0 : v);
    }
  }
  for (double t : thresholds) {
    if (t >= low && t <= high) levels.push_back(t);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

int BlockFor(double cell_points, double cells_per_point) {
  const double per_cell = cell_points * cells_per_point;
  return per_cell >= 1 ? 1 : static_cast<int>(std::ceil(1 / per_cell));
}

}  // namespace halfcell::report
