#include "tools/report/draw/contour_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/draw/contour_labels.h"

namespace halfcell::report {
namespace {

constexpr int kMostLevels = 500;
// An active island no larger than this on the page, in points both ways, is ringed: its own
// colour would be a speck, and its threshold line a dot.
constexpr double kSmallestSeen = 6;
// Contours are traced on blocks of about a point: finer than that no eye sees on the page.
constexpr double kContourCellsPerPoint = 1;

// Why a map gets no contour lines, or "" when it can have them.
std::string ContourNote(const SurveyGrid& grid, const Statistics& s, double low, double high,
                        double interval) {
  if (grid.nx == 0 || grid.ny == 0) return "the grid has no cells";
  if (grid.nx * grid.ny == 1) return "the grid has a single cell";
  if (grid.nx < 2 || grid.ny < 2) return "the grid has a single row or column";
  if (s.readings == 0) return "every cell is missing";
  if (s.minimum == s.maximum) return "every reading has the same value";
  if (low == high) return "every classified reading has the same value";
  // Lines closer than a cell would only blacken the map, and tracing them would take long.
  if (!((high - low) / interval <= kMostLevels)) {
    // Without classified readings the range is every reading's, and a wild one may be why.
    return s.Classified() > 0
               ? "--interval gives more than " + std::to_string(kMostLevels) + " levels"
               : "no classified readings; over " + std::to_string(kMostLevels) + " levels";
  }
  return "";
}

// The range the levels are taken from: the classified readings', so that a reading in no
// class (a fault of 1e20, say) neither blots out the lines nor thins them; every reading's
// where none is classified.
std::pair<double, double> LevelRange(const Statistics& s) {
  if (s.classified_minimum) return {*s.classified_minimum, *s.classified_maximum};
  return {s.minimum.value_or(0), s.maximum.value_or(0)};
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
                       const Thresholds& t, std::pair<double, double> range) {
  auto levels_between = [&](double a, double b) {
    // No level lies beyond the range: a reading past it crosses only the levels up to it.
    a = std::clamp(a, range.first, range.second);
    b = std::clamp(b, range.first, range.second);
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
                    const Thresholds& t, std::pair<double, double> range) {
  const double area = m.width() * m.height();
  const double length = EstimatedLength(g, m, interval, t, range);
  if (length <= 0 || area / length >= kLegibleSpacing) return 1;
  // There are at most kMostLevels intervals, so a larger multiple leaves no line anyway.
  return static_cast<int>(
      std::min<double>(std::ceil(kLegibleSpacing * length / area), kMostLevels));
}

// Returns what the page says of the islands left out, or "".
std::string DropThresholdRings(SurveyPage& page, const SurveyGrid& g, const MapPlacement& m) {
  const Thresholds& t = page.thresholds;
  const double area = m.width() * m.height();
  const double length = EstimatedLength(g, m, 0, t, {-INFINITY, INFINITY});
  if (length <= 0 || area / length >= kLegibleSpacing) return "";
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
  if (dropped == 0) return "";
  return std::to_string(dropped) +
         " threshold islands of one or two cells left to the cells' colours";
}

// A threshold's piece smaller than this both ways on the page is a speck whose stroke would
// cover the very cells it rings: it goes, and the cells keep their colour. So does every line
// within a ring, which stands for them.
void DropSpecks(SurveyPage& page, const MapPlacement& m) {
  const Thresholds& t = page.thresholds;
  const double reach = RingRadius(m) + 1;
  std::erase_if(page.contours, [&](const ContourLine& line) {
    // Plain values: a lambda cannot capture a structured binding in every compiler.
    const auto xs = std::minmax_element(line.x.begin(), line.x.end());
    const auto ys = std::minmax_element(line.y.begin(), line.y.end());
    const double x0 = *xs.first, x1 = *xs.second, y0 = *ys.first, y1 = *ys.second;
    const bool threshold = line.level == t.positive || line.level == t.negative;
    if (threshold && (x1 - x0 + 1) * m.cell_w < kSmallestSeen &&
        (y1 - y0 + 1) * m.cell_h < kSmallestSeen) {
      return true;
    }
    return std::any_of(page.marks.begin(), page.marks.end(), [&](const SurveyPage::Mark& k) {
      return std::fabs(x0 - k.column) * m.cell_w <= reach &&
             std::fabs(x1 - k.column) * m.cell_w <= reach &&
             std::fabs(y0 - k.row) * m.cell_h <= reach && std::fabs(y1 - k.row) * m.cell_h <= reach;
    });
  });
}

// Rings beyond this many would hide the map; the most negative islands keep theirs.
constexpr std::size_t kMostMarks = 64;
constexpr std::size_t kMostMarksInNoise = 8;

// The islands of readings more negative than `negative` (cells touching at a side or a
// corner) that span less than kSmallestSeen points each way, most negative first.
std::vector<SurveyPage::Mark> SmallIslands(const SurveyGrid& g, const MapPlacement& m,
                                           double negative, std::size_t& islands) {
  struct Island {
    double value;
    SurveyPage::Mark at;
  };
  std::vector<Island> small;
  islands = 0;
  const auto index = [&](int c, int r) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(g.nx) +
           static_cast<std::size_t>(c);
  };
  std::vector<bool> seen(g.cells.size(), false);
  std::vector<std::pair<int, int>> stack;
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) {
      if (seen[index(column, row)] || !(g.At(column, row) < negative)) continue;
      int c0 = column, c1 = column, r0 = row, r1 = row;
      Island island{g.At(column, row), {column, row}};
      seen[index(column, row)] = true;
      stack.assign(1, {column, row});
      while (!stack.empty()) {
        const auto [c, r] = stack.back();
        stack.pop_back();
        c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
        if (g.At(c, r) < island.value) island = {g.At(c, r), {c, r}};
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            const int nc = c + dc, nr = r + dr;
            if (nc < 0 || nr < 0 || nc >= g.nx || nr >= g.ny || seen[index(nc, nr)]) continue;
            if (!(g.At(nc, nr) < negative)) continue;
            seen[index(nc, nr)] = true;
            stack.push_back({nc, nr});
          }
        }
      }
      if ((c1 - c0 + 1) * m.cell_w < kSmallestSeen && (r1 - r0 + 1) * m.cell_h < kSmallestSeen) {
        small.push_back(island);
      }
    }
  }
  std::stable_sort(small.begin(), small.end(),
                   [](const Island& a, const Island& b) { return a.value < b.value; });
  // Rings that would overlap say no more than one: the most negative keeps its own.
  const double apart = 2 * RingRadius(m);
  std::vector<SurveyPage::Mark> marks;
  for (std::size_t i = 0; i < small.size() && marks.size() < kMostMarks; ++i) {
    const SurveyPage::Mark& at = small[i].at;
    const bool crowded = std::any_of(marks.begin(), marks.end(), [&](const SurveyPage::Mark& k) {
      return std::hypot((k.column - at.column) * m.cell_w, (k.row - at.row) * m.cell_h) < apart;
    });
    if (!crowded) marks.push_back(at);
  }
  islands = small.size();
  return marks;
}

void AddThinned(SurveyPage& page, const std::string& text) {
  if (!page.contour_thinned.empty()) page.contour_thinned += "; ";
  page.contour_thinned += text;
}

void AddMarkNote(SurveyPage& page, const std::string& text) {
  if (!page.marks_note.empty()) page.marks_note += "; ";
  page.marks_note += text;
}

// Keeps the rings the page shows of the `islands` small active spots, and says so.
void RingSpots(SurveyPage& page, std::size_t islands) {
  // In a mesh of noise every cell is a spot: only the most negative few keep a ring.
  if (page.dense_lines && page.marks.size() > kMostMarksInNoise) {
    page.marks.resize(kMostMarksInNoise);
  }
  if (page.marks.empty()) return;
  AddMarkNote(page, islands > page.marks.size()
                        ? std::to_string(page.marks.size()) + " of " + std::to_string(islands) +
                              " small active spots ringed"
                        : std::to_string(islands) +
                              (islands == 1 ? " small active spot" : " small active spots") +
                              " ringed");
}

// The levels of the lines: every `interval` and the thresholds, or every k-th interval where
// the lines of `source` would lie closer than the page shows, which page.interval then says.
std::vector<double> LegibleLevels(SurveyPage& page, const SurveyGrid& source,
                                  const MapPlacement& block_map, double interval,
                                  const Thresholds& t, std::pair<double, double> range) {
  const int k = LegibleMultiple(source, block_map, interval, t, range);
  if (k > 1) {
    page.interval = interval * k;
    char every[32];
    std::snprintf(every, sizeof every, "%g", interval);
    AddThinned(page, std::string("every ") + every + " mV would lie closer than the page shows");
  }
  return ContourLevels(range.first, range.second, page.interval, {t.positive, t.negative});
}

// Traces page.contours in the survey's own cell coordinates; returns what the page says of
// the threshold islands left out, or "".
std::string TraceLines(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m,
                       double interval, const Thresholds& t, std::pair<double, double> range) {
  const int bx = BlockFor(m.cell_w, kContourCellsPerPoint);
  const int by = BlockFor(m.cell_h, kContourCellsPerPoint);
  const bool blocks = bx > 1 || by > 1;
  const SurveyGrid traced = blocks ? Reduced(grid, bx, by, false) : SurveyGrid{};
  const SurveyGrid& source = blocks ? traced : grid;
  MapPlacement block_map = m;
  block_map.cell_w *= bx;
  block_map.cell_h *= by;
  const std::vector<double> levels = LegibleLevels(page, source, block_map, interval, t, range);
  std::vector<double> threshold_levels, other_levels;
  for (double level : levels) {
    (level == t.positive || level == t.negative ? threshold_levels : other_levels).push_back(level);
  }
  // The thresholds come from the readings themselves: on a grid finer than the page, from the
  // most negative reading of each block, so that a lone active reading still gets its line
  // (a mean would move it, or lose it). The other levels there come from the means of blocks.
  // Both are put back in the survey's own cell coordinates.
  const SurveyGrid lowest = blocks ? Reduced(grid, bx, by, true) : SurveyGrid{};
  page.contours = TraceContours(blocks ? lowest : grid, blocks ? threshold_levels : levels);
  std::string islands_left = DropThresholdRings(page, blocks ? lowest : grid, block_map);
  if (blocks) {
    std::vector<ContourLine> others = TraceContours(source, other_levels);
    page.contours.insert(page.contours.end(), std::make_move_iterator(others.begin()),
                         std::make_move_iterator(others.end()));
    for (ContourLine& line : page.contours) {
      for (double& x : line.x) x = x * bx + (bx - 1) / 2.0;
      for (double& y : line.y) y = y * by + (by - 1) / 2.0;
    }
    page.map_note += (page.map_note.empty() ? "" : "; ") + std::to_string(bx) + " x " +
                     std::to_string(by) + " means contoured, thresholds on minima";
  }
  return islands_left;
}

// Places the labels on the page as it will be drawn, with the line that counts them: a page
// without that line has a larger map, whose cells only move apart.
void LabelLines(SurveyPage& page, const SurveyGrid& grid) {
  const bool had_note = !page.marks_note.empty();
  if (!had_note) page.marks_note.push_back(' ');
  const PageLayout layout = LayoutOf(HeadingLineCount(page), page.warnings.size());
  const MapPlacement final_map =
      FitMap(page.survey_nx, page.survey_ny, layout.map_area, page.geometry.dy / page.geometry.dx);
  if (!had_note) page.marks_note.clear();
  const std::size_t unlabelled = PlaceLabels(page, grid, final_map);
  if (unlabelled > 0) {
    AddMarkNote(page, std::to_string(unlabelled) + " of " + std::to_string(page.contours.size()) +
                          (page.contours.size() == 1 ? " line" : " lines") +
                          " drawn without a label");
  }
}

}  // namespace

void PlanContours(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m,
                  const PageSettings& settings) {
  const Thresholds thresholds = settings.thresholds;
  const Statistics& s = page.statistics;
  const auto range = LevelRange(s);
  page.contour_note = ContourNote(grid, s, range.first, range.second, settings.interval);
  std::size_t islands = 0;
  if (grid.nx > 0 && grid.ny > 0) page.marks = SmallIslands(grid, m, thresholds.negative, islands);
  if (!page.contour_note.empty()) {
    RingSpots(page, islands);
    return;
  }
  const std::string islands_left = TraceLines(page, grid, m, settings.interval, thresholds, range);
  RingSpots(page, islands);
  DropSpecks(page, m);
  if (!islands_left.empty()) AddThinned(page, islands_left);
  LabelLines(page, grid);
}

}  // namespace halfcell::report
