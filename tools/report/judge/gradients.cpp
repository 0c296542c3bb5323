#include "tools/report/judge/gradients.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace halfcell::report {
namespace {

// The order of the list: the larger gradient first, then the earlier pair in the file.
bool Before(const CellGradient& a, const CellGradient& b) {
  if (a.value != b.value) return a.value > b.value;
  if (a.row_a != b.row_a) return a.row_a < b.row_a;
  if (a.column_a != b.column_a) return a.column_a < b.column_a;
  if (a.row_b != b.row_b) return a.row_b < b.row_b;
  return a.column_b < b.column_b;
}

}  // namespace

Gradients GradientsOf(const SurveyGrid& grid, const GridGeometry& geometry, std::size_t most) {
  Gradients out;
  out.steepest.nx = grid.nx;
  out.steepest.ny = grid.ny;
  out.steepest.ranges = grid.ranges;
  out.steepest.cells.assign(grid.cells.size(), std::numeric_limits<double>::quiet_NaN());
  const double dx = std::abs(geometry.dx), dy = std::abs(geometry.dy);
  // The list is kept as a heap whose top is the smallest kept, so a grid of millions of pairs
  // never holds more than `most` of them.
  auto worse_on_top = [](const CellGradient& a, const CellGradient& b) { return Before(a, b); };
  std::priority_queue<CellGradient, std::vector<CellGradient>, decltype(worse_on_top)> kept(
      worse_on_top);
  auto steepen = [&](int c, int r, double g) {
    double& cell = out.steepest.cells[static_cast<std::size_t>(r) * grid.nx + c];
    if (std::isnan(cell) || g > cell) cell = g;
  };
  auto pair = [&](int ca, int ra, int cb, int rb, double distance) {
    const double a = grid.At(ca, ra), b = grid.At(cb, rb);
    if (std::isnan(a) || std::isnan(b) || !(distance > 0)) return;
    const double g = std::abs(b - a) / distance;
    if (!std::isfinite(g)) return;
    steepen(ca, ra, g);
    steepen(cb, rb, g);
    if (most == 0) return;
    const CellGradient candidate{g, ca, ra, cb, rb};
    if (kept.size() < most) {
      kept.push(candidate);
    } else if (Before(candidate, kept.top())) {
      kept.pop();
      kept.push(candidate);
    }
  };
  for (int r = 0; r < grid.ny; ++r) {
    for (int c = 0; c < grid.nx; ++c) {
      if (c + 1 < grid.nx) pair(c, r, c + 1, r, dx);
      if (r + 1 < grid.ny) pair(c, r, c, r + 1, dy);
    }
  }
  out.largest.reserve(kept.size());
  while (!kept.empty()) {
    out.largest.push_back(kept.top());
    kept.pop();
  }
  std::sort(out.largest.begin(), out.largest.end(), Before);
  return out;
}

}  // namespace halfcell::report
