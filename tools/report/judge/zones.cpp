#include "tools/report/judge/zones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace halfcell::report {
namespace {

// The distinct edges of the selected squares along one axis, and for each of the grid's
// columns (or rows) the first and one-past-last interval its grown square covers. Edges closer
// than `tolerance` are one edge: the right edge of a cell and the left edge of the next are
// the same line, however their sums round.
struct Axis {
  std::vector<double> edges;
  std::vector<std::int32_t> lo, hi;  // per column or row; lo == hi where nothing is selected
};

Axis AxisOf(const std::vector<double>& centres, const std::vector<char>& used, double half,
            double min_edge, double max_edge) {
  Axis a;
  std::vector<double> raw;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (!used[i]) continue;
    raw.push_back(std::clamp(centres[i] - half, min_edge, max_edge));
    raw.push_back(std::clamp(centres[i] + half, min_edge, max_edge));
  }
  std::sort(raw.begin(), raw.end());
  const double tolerance = 1e-9 * std::max(1.0, max_edge - min_edge);
  for (double e : raw) {
    if (a.edges.empty() || e - a.edges.back() > tolerance) a.edges.push_back(e);
  }
  auto index = [&](double v) {
    const auto at = std::lower_bound(a.edges.begin(), a.edges.end(), v - tolerance);
    return static_cast<std::int32_t>(at - a.edges.begin());
  };
  a.lo.assign(centres.size(), 0);
  a.hi.assign(centres.size(), 0);
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (!used[i]) continue;
    a.lo[i] = index(std::clamp(centres[i] - half, min_edge, max_edge));
    a.hi[i] = index(std::clamp(centres[i] + half, min_edge, max_edge));
  }
  return a;
}

// Directions of a boundary edge on the lattice of edges: east, north, west, south.
constexpr std::array<int, 4> kDi = {1, 0, -1, 0};
constexpr std::array<int, 4> kDj = {0, 1, 0, -1};

struct Tracer {
  int width, height;                // intervals along x and y
  const std::vector<char>& filled;  // width x height, j (y) outer, i (x) inner
  const std::vector<double>& xs;
  const std::vector<double>& ys;

  bool Filled(int i, int j) const {
    return i >= 0 && j >= 0 && i < width && j < height &&
           filled[static_cast<std::size_t>(j) * width + i];
  }
  std::size_t Vertex(int i, int j) const { return static_cast<std::size_t>(j) * (width + 1) + i; }

  std::vector<Ring> Rings(std::vector<std::array<int, 2>>& owner) const {
    // Every edge between a filled and an empty interval, the filled one on its left; each
    // vertex starts at most two (where two filled cells touch only at a corner).
    const std::size_t vertices = static_cast<std::size_t>(width + 1) * (height + 1);
    std::vector<std::array<std::int8_t, 2>> out(vertices, {-1, -1});
    auto add = [&](int i, int j, int d) {
      auto& slot = out[Vertex(i, j)];
      slot[slot[0] < 0 ? 0 : 1] = static_cast<std::int8_t>(d);
    };
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        if (!Filled(i, j)) continue;
        if (!Filled(i, j - 1)) add(i, j, 0);
        if (!Filled(i + 1, j)) add(i + 1, j, 1);
        if (!Filled(i, j + 1)) add(i + 1, j + 1, 2);
        if (!Filled(i - 1, j)) add(i, j + 1, 3);
      }
    }
    std::vector<Ring> rings;
    for (int j = 0; j <= height; ++j) {
      for (int i = 0; i <= width; ++i) {
        while (out[Vertex(i, j)][0] >= 0) rings.push_back(Trace(i, j, out, owner));
      }
    }
    return rings;
  }

  // Follows one ring from an unused edge at (i, j), turning left where two edges leave a
  // vertex (where two filled cells touch only at a corner: one of the two is always the left
  // turn), so that such cells stay separate rings. The ring closes when the way on from its
  // start vertex would be its first edge again.
  Ring Trace(int i0, int j0, std::vector<std::array<std::int8_t, 2>>& out,
             std::vector<std::array<int, 2>>& owner) const {
    Ring ring;
    int i = i0, j = j0;
    const int first = Take(out[Vertex(i, j)], -1);
    // The filled interval on the first edge's left: the ring bounds the piece that holds it.
    owner.push_back(
        {i + (first == 1 || first == 2 ? -1 : 0), j + (first == 2 || first == 3 ? -1 : 0)});
    int d = first;
    int last = -1;
    while (true) {
      if (d != last) {
        ring.x.push_back(xs[static_cast<std::size_t>(i)]);
        ring.y.push_back(ys[static_cast<std::size_t>(j)]);
      }
      last = d;
      i += kDi[d];
      j += kDj[d];
      auto& slot = out[Vertex(i, j)];
      if (slot[0] < 0) break;
      if (i == i0 && j == j0 && first == (d + 1) % 4) break;
      d = Take(slot, d);
    }
    // The start lies on a straight run when the last edge goes the first one's way.
    if (last == first && ring.x.size() > 1) {
      ring.x.erase(ring.x.begin());
      ring.y.erase(ring.y.begin());
    }
    return ring;
  }

  // Takes the edge that leaves a vertex, the left turn from `arriving` where there are two.
  static int Take(std::array<std::int8_t, 2>& slot, int arriving) {
    std::int8_t d = slot[0];
    if (arriving >= 0 && slot[1] >= 0 && slot[1] == (arriving + 1) % 4) {
      d = slot[1];
    } else {
      slot[0] = slot[1];
    }
    slot[1] = -1;
    return d;
  }
};

// Numbers the pieces of `filled` (intervals joined by a side; a corner alone keeps them apart,
// as the tracer does) from `seeds`: the piece that holds seeds[k] gets k.
std::vector<std::int32_t> PiecesOf(const std::vector<char>& filled, int width, int height,
                                   const std::vector<std::array<int, 2>>& seeds) {
  std::vector<std::int32_t> piece(filled.size(), -1);
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    const std::size_t start = static_cast<std::size_t>(seeds[k][1]) * width + seeds[k][0];
    if (piece[start] >= 0) continue;
    piece[start] = static_cast<std::int32_t>(k);
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const int i = static_cast<int>(at % width), j = static_cast<int>(at / width);
      for (int d = 0; d < 4; ++d) {
        const int ni = i + kDi[d], nj = j + kDj[d];
        if (ni < 0 || nj < 0 || ni >= width || nj >= height) continue;
        const std::size_t next = static_cast<std::size_t>(nj) * width + ni;
        if (!filled[next] || piece[next] >= 0) continue;
        piece[next] = static_cast<std::int32_t>(k);
        stack.push_back(next);
      }
    }
  }
  return piece;
}

// The edges of the grown squares along both axes and the intervals between them.
struct Lattice {
  Axis x, y;
  int width, height;  // intervals along x and y
};

// Nothing where no cell is selected or the grown squares cover no interval.
std::optional<Lattice> LatticeOf(const std::vector<char>& selected, int nx, int ny,
                                 const GridGeometry& g, double margin) {
  const Extent e = ExtentOf(nx, ny, g);
  std::vector<double> cx(static_cast<std::size_t>(nx)), cy(static_cast<std::size_t>(ny));
  std::vector<char> used_x(cx.size(), 0), used_y(cy.size(), 0);
  for (int c = 0; c < nx; ++c) cx[static_cast<std::size_t>(c)] = g.X(c);
  for (int r = 0; r < ny; ++r) cy[static_cast<std::size_t>(r)] = g.Y(r, ny);
  bool any = false;
  for (int r = 0; r < ny; ++r) {
    for (int c = 0; c < nx; ++c) {
      if (!selected[static_cast<std::size_t>(r) * nx + c]) continue;
      used_x[static_cast<std::size_t>(c)] = used_y[static_cast<std::size_t>(r)] = 1;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  Lattice l{AxisOf(cx, used_x, std::abs(g.dx) / 2 + margin, e.xmin, e.xmax),
            AxisOf(cy, used_y, std::abs(g.dy) / 2 + margin, e.ymin, e.ymax), 0, 0};
  l.width = static_cast<int>(l.x.edges.size()) - 1;
  l.height = static_cast<int>(l.y.edges.size()) - 1;
  if (l.width <= 0 || l.height <= 0) return std::nullopt;
  return l;
}

// Each grown square adds one to a rectangle of intervals, through a difference table, so that
// the cost is the cells plus the intervals however far the squares overlap.
std::vector<std::int32_t> CoverDifferences(const std::vector<char>& selected, int nx, int ny,
                                           const Lattice& l) {
  std::vector<std::int32_t> diff(static_cast<std::size_t>(l.width + 1) * (l.height + 1), 0);
  auto at = [&](int i, int j) -> std::int32_t& {
    return diff[static_cast<std::size_t>(j) * (l.width + 1) + i];
  };
  for (int r = 0; r < ny; ++r) {
    for (int c = 0; c < nx; ++c) {
      if (!selected[static_cast<std::size_t>(r) * nx + c]) continue;
      const int i0 = l.x.lo[static_cast<std::size_t>(c)], i1 = l.x.hi[static_cast<std::size_t>(c)];
      const int j0 = l.y.lo[static_cast<std::size_t>(r)], j1 = l.y.hi[static_cast<std::size_t>(r)];
      if (i0 >= i1 || j0 >= j1) continue;
      at(i0, j0) += 1;
      at(i1, j0) -= 1;
      at(i0, j1) -= 1;
      at(i1, j1) += 1;
    }
  }
  return diff;
}

// The intervals some grown square covers (width x height, j outer), their area added to `area`.
std::vector<char> FilledIntervals(const std::vector<std::int32_t>& diff, const Lattice& l,
                                  double& area) {
  std::vector<char> filled(static_cast<std::size_t>(l.width) * l.height, 0);
  std::vector<std::int32_t> column(static_cast<std::size_t>(l.width) + 1, 0);
  for (int j = 0; j < l.height; ++j) {
    std::int32_t running = 0;
    for (int i = 0; i < l.width; ++i) {
      column[static_cast<std::size_t>(i)] += diff[static_cast<std::size_t>(j) * (l.width + 1) + i];
      running += column[static_cast<std::size_t>(i)];
      if (running > 0) {
        filled[static_cast<std::size_t>(j) * l.width + i] = 1;
        area +=
            (l.x.edges[static_cast<std::size_t>(i) + 1] - l.x.edges[static_cast<std::size_t>(i)]) *
            (l.y.edges[static_cast<std::size_t>(j) + 1] - l.y.edges[static_cast<std::size_t>(j)]);
      }
    }
  }
  return filled;
}

// The rings around the filled intervals, as outer rings each with the holes of its piece.
void AddPolygons(const std::vector<char>& filled, const Lattice& l, Zone& zone) {
  const Tracer tracer{l.width, l.height, filled, l.x.edges, l.y.edges};
  std::vector<std::array<int, 2>> owner;
  std::vector<Ring> rings = tracer.Rings(owner);
  std::vector<std::size_t> holes;
  std::vector<std::array<int, 2>> outer_owner;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (SignedArea(rings[k]) > 0) {
      zone.polygons.push_back({std::move(rings[k]), {}});
      outer_owner.push_back(owner[k]);
    } else {
      holes.push_back(k);
    }
  }
  if (holes.empty()) return;
  // A hole belongs to the outer ring of the piece along its edge: every ring bounds one piece,
  // and a piece lies within its outer ring with its holes. Found by the pieces, not by testing
  // each hole in each ring, which on a grid of noise is millions of holes in millions of rings.
  const std::vector<std::int32_t> piece = PiecesOf(filled, l.width, l.height, outer_owner);
  for (std::size_t k : holes) {
    const auto [i, j] = owner[k];
    const std::int32_t p = piece[static_cast<std::size_t>(j) * l.width + i];
    if (p >= 0) zone.polygons[static_cast<std::size_t>(p)].holes.push_back(std::move(rings[k]));
  }
}

}  // namespace

Extent ExtentOf(int nx, int ny, const GridGeometry& g) {
  const double x1 = g.X(0), x2 = g.X(nx - 1);
  const double y1 = g.Y(ny - 1, ny), y2 = g.Y(0, ny);
  const double hx = std::abs(g.dx) / 2, hy = std::abs(g.dy) / 2;
  return {std::min(x1, x2) - hx, std::max(x1, x2) + hx, std::min(y1, y2) - hy,
          std::max(y1, y2) + hy};
}

std::vector<char> CellsBelow(const SurveyGrid& grid, double below) {
  std::vector<char> out(grid.cells.size(), 0);
  for (std::size_t k = 0; k < grid.cells.size(); ++k) {
    out[k] = grid.cells[k] < below ? 1 : 0;  // NaN compares false: missing is never selected
  }
  return out;
}

double SignedArea(const Ring& ring) {
  double twice = 0;
  const std::size_t n = ring.x.size();
  for (std::size_t a = 0; a < n; ++a) {
    const std::size_t b = (a + 1) % n;
    twice += ring.x[a] * ring.y[b] - ring.x[b] * ring.y[a];
  }
  return twice / 2;
}

Zone ZoneOf(const std::vector<char>& selected, int nx, int ny, const GridGeometry& g,
            double margin) {
  Zone zone;
  if (nx <= 0 || ny <= 0) return zone;
  const std::optional<Lattice> lattice = LatticeOf(selected, nx, ny, g, margin);
  if (!lattice) return zone;
  const std::vector<char> filled =
      FilledIntervals(CoverDifferences(selected, nx, ny, *lattice), *lattice, zone.area);
  AddPolygons(filled, *lattice, zone);
  return zone;
}

}  // namespace halfcell::report
