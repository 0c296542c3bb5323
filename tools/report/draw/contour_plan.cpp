#include "tools/report/draw/contour_plan.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/draw/page_drawing.h"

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

// A ring's radius in points about a cell of the page.
double RingRadius(const MapPlacement& m) {
  return std::max(std::hypot(m.cell_w, m.cell_h) / 2 + 1.5, 3.5);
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

// The page's label room in squares of a few points: taken by labels, by every active cell, by
// the most negative cell of each neighbourhood and by the rings.
class LabelSpace {
 public:
  explicit LabelSpace(const MapPlacement& m)
      : m_(m),
        columns_(static_cast<int>(m.width() / kSquare) + 1),
        rows_(static_cast<int>(m.height() / kSquare) + 1),
        taken_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), false),
        labels_(static_cast<std::size_t>(AreaIndex(m.width(), m.height())) + 1, 0) {}

  // Takes the box (page points) if it is free and inside the map.
  bool Take(double x0, double y0, double x1, double y1) {
    if (!Free(x0, y0, x1, y1)) return false;
    Mark(x0, y0, x1, y1);
    return true;
  }
  bool Free(double x0, double y0, double x1, double y1) const {
    if (x0 < m_.left || y0 < m_.top) return false;
    const int c0 = Column(x0), c1 = Column(x1), r0 = Row(y0), r1 = Row(y1);
    if (c1 >= columns_ || r1 >= rows_) return false;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        if (taken_[Index(c, r)]) return false;
      }
    }
    return true;
  }
  // Marks the box taken, clipped to the map.
  void Mark(double x0, double y0, double x1, double y1) {
    const int c0 = std::max(Column(x0), 0), c1 = std::min(Column(x1), columns_ - 1);
    const int r0 = std::max(Row(y0), 0), r1 = std::min(Row(y1), rows_ - 1);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) taken_[Index(c, r)] = true;
    }
  }
  // A small cell's square on the page and `margin` points around it; of a large cell, the
  // middle half each way, which leaves the cell in plain sight however near a label comes.
  void MarkCell(int column, int row, double margin) {
    const double half_w = std::min(m_.cell_w / 2 + margin, std::max(m_.cell_w / 4, 3.0));
    const double half_h = std::min(m_.cell_h / 2 + margin, std::max(m_.cell_h / 4, 3.0));
    const double x = m_.CentreX(column), y = m_.CentreY(row);
    Mark(x - half_w, y - half_h, x + half_w, y + half_h);
  }
  // The labels already in the area about (x, y), and one more counted there.
  int LabelsAround(double x, double y) const { return labels_[AreaIndex(x - m_.left, y - m_.top)]; }
  void CountLabel(double x, double y) { labels_[AreaIndex(x - m_.left, y - m_.top)] += 1; }

  static constexpr double kArea = 60;  // the side of the squares that each hold few labels

 private:
  static constexpr double kSquare = 2;
  int Column(double x) const { return static_cast<int>(std::floor((x - m_.left) / kSquare)); }
  int Row(double y) const { return static_cast<int>(std::floor((y - m_.top) / kSquare)); }
  std::size_t Index(int c, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(c);
  }
  std::size_t AreaIndex(double x, double y) const {
    const auto across = static_cast<std::size_t>(m_.width() / kArea) + 1;
    const auto c = static_cast<std::size_t>(std::clamp(x, 0.0, m_.width()) / kArea);
    const auto r = static_cast<std::size_t>(std::clamp(y, 0.0, m_.height()) / kArea);
    return r * across + c;
  }
  MapPlacement m_;
  int columns_, rows_;
  std::vector<bool> taken_;
  std::vector<int> labels_;
};

// Keeps labels off every active cell, off the most negative cell of each stretch of a few
// labels' size (a local low however mild) and off the rings.
void ProtectCells(LabelSpace& space, const SurveyGrid& g, const MapPlacement& m, double negative,
                  const std::vector<SurveyPage::Mark>& marks) {
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) {
      if (g.At(column, row) < negative) space.MarkCell(column, row, 0.5);
    }
  }
  constexpr double kNeighbourhood = 8;  // points
  const int bx = std::max(1, static_cast<int>(kNeighbourhood / m.cell_w));
  const int by = std::max(1, static_cast<int>(kNeighbourhood / m.cell_h));
  const int nbx = (g.nx + bx - 1) / bx, nby = (g.ny + by - 1) / by;
  struct Low {
    double value = NAN;
    int column = 0, row = 0;
  };
  std::vector<Low> lows(static_cast<std::size_t>(nbx) * static_cast<std::size_t>(nby));
  auto low_at = [&](int c, int r) -> Low& {
    return lows[static_cast<std::size_t>(r) * static_cast<std::size_t>(nbx) +
                static_cast<std::size_t>(c)];
  };
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) {
      const double v = g.At(column, row);
      Low& l = low_at(column / bx, row / by);
      if (!std::isnan(v) && !(v >= l.value)) l = {v, column, row};
    }
  }
  for (int r = 0; r < nby; ++r) {
    for (int c = 0; c < nbx; ++c) {
      const Low& l = low_at(c, r);
      if (std::isnan(l.value)) continue;
      bool lowest = true;
      for (int dr = -1; dr <= 1 && lowest; ++dr) {
        for (int dc = -1; dc <= 1 && lowest; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc < 0 || nr < 0 || nc >= nbx || nr >= nby) continue;
          lowest = !(low_at(nc, nr).value < l.value);
        }
      }
      if (lowest) space.MarkCell(l.column, l.row, 1);
    }
  }
  const double ring = RingRadius(m) + 1;
  for (const SurveyPage::Mark& mark : marks) {
    const double x = m.CentreX(mark.column), y = m.CentreY(mark.row);
    space.Mark(x - ring, y - ring, x + ring, y + ring);
  }
}

double LineLength(const ContourLine& line, const MapPlacement& m) {
  double length = 0;
  for (std::size_t i = 1; i < line.x.size(); ++i) {
    length +=
        std::hypot((line.x[i] - line.x[i - 1]) * m.cell_w, (line.y[i] - line.y[i - 1]) * m.cell_h);
  }
  return length;
}

// The size of a label's text in the font the page sets it in.
struct LabelFont {
  LabelFont()
      : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1), cairo_surface_destroy),
        cr(cairo_create(surface.get()), cairo_destroy) {}
  std::pair<double, double> Size(const std::string& text, bool threshold) {
    drawing::Font(cr.get(), threshold ? 7 : 6.5, threshold);
    cairo_text_extents_t e;
    cairo_text_extents(cr.get(), text.c_str(), &e);
    return {e.x_advance, e.height};
  }
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr;
};

// Puts the label of `line` at the vertex nearest to `fraction` of its points, or at the next
// free vertex on either side, in an area that has fewer than `most_here` labels; true when it
// found room.
bool PlaceLabel(SurveyPage& page, LabelSpace& space, LabelFont& font, const ContourLine& line,
                const MapPlacement& m, bool threshold, std::size_t tries, int most_here) {
  const std::string text = drawing::TickText(line.level);
  const auto [w, h] = font.Size(text, threshold);
  const std::size_t n = line.x.size();
  const std::size_t start = n / 2;
  const std::size_t step = std::max<std::size_t>(1, n / (2 * std::max<std::size_t>(tries, 1)));
  for (std::size_t k = 0; k < tries && k * step < n; ++k) {
    for (int side : {1, -1}) {
      if (k == 0 && side < 0) continue;
      const long i = static_cast<long>(start) + side * static_cast<long>(k * step);
      if (i < 0 || i >= static_cast<long>(n)) continue;
      const double column = line.x[static_cast<std::size_t>(i)];
      const double row = line.y[static_cast<std::size_t>(i)];
      const double x = m.CentreX(column), y = m.CentreY(row);
      if (space.LabelsAround(x, y) >= most_here) continue;
      if (space.Take(x - w / 2 - 1.5, y - h / 2 - 1.5, x + w / 2 + 1.5, y + h / 2 + 1.5)) {
        space.CountLabel(x, y);
        page.labels.push_back({column, row, w, h, text, threshold});
        return true;
      }
    }
  }
  return false;
}

// The labels, in the placement `m` of the survey's cells: the thresholds first, a label on
// every long enough piece and on the longest piece of each at least once; then the other
// levels, on lines of enough length, a few to each area of the page. Returns how many lines
// carry none.
std::size_t PlaceLabels(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m) {
  constexpr double kLabelled = 60;  // a line at least this long carries a label
  constexpr int kThresholdsPerArea = 3, kContoursPerArea = 1;
  page.labels.clear();
  LabelSpace space(m);
  ProtectCells(space, grid, m, page.thresholds.negative, page.marks);
  LabelFont font;
  std::vector<bool> labelled(page.contours.size(), false);
  for (double level : {page.thresholds.negative, page.thresholds.positive}) {
    std::size_t longest = page.contours.size();
    double longest_length = 0;
    bool any = false;
    for (std::size_t i = 0; i < page.contours.size(); ++i) {
      const ContourLine& line = page.contours[i];
      if (line.level != level) continue;
      const double length = LineLength(line, m);
      if (length > longest_length) {
        longest_length = length;
        longest = i;
      }
      if (length >= kLabelled) {
        labelled[i] = PlaceLabel(page, space, font, line, m, true, 8, kThresholdsPerArea);
        any |= labelled[i];
      }
    }
    if (!any && longest < page.contours.size()) {
      const ContourLine& line = page.contours[longest];
      labelled[longest] =
          PlaceLabel(page, space, font, line, m, true, line.x.size(), kThresholdsPerArea);
    }
  }
  for (std::size_t i = 0; i < page.contours.size(); ++i) {
    const ContourLine& line = page.contours[i];
    if (line.level == page.thresholds.negative || line.level == page.thresholds.positive) continue;
    if (LineLength(line, m) < kLabelled) continue;
    labelled[i] = PlaceLabel(page, space, font, line, m, false, 3, kContoursPerArea);
  }
  return static_cast<std::size_t>(std::count(labelled.begin(), labelled.end(), false));
}

void AddThinned(SurveyPage& page, const std::string& text) {
  if (!page.contour_thinned.empty()) page.contour_thinned += "; ";
  page.contour_thinned += text;
}

void AddMarkNote(SurveyPage& page, const std::string& text) {
  if (!page.marks_note.empty()) page.marks_note += "; ";
  page.marks_note += text;
}

}  // namespace

void PlanContours(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m,
                  const Options& o) {
  const Thresholds thresholds = o.ThresholdsInForce();
  const Statistics& s = page.statistics;
  const auto range = LevelRange(s);
  page.contour_note = ContourNote(grid, s, range.first, range.second, o.interval);
  std::size_t islands = 0;
  if (grid.nx > 0 && grid.ny > 0) page.marks = SmallIslands(grid, m, thresholds.negative, islands);
  const auto ringed = [&] {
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
  };
  if (!page.contour_note.empty()) {
    ringed();
    return;
  }
  const int bx = BlockFor(m.cell_w, kContourCellsPerPoint);
  const int by = BlockFor(m.cell_h, kContourCellsPerPoint);
  const bool blocks = bx > 1 || by > 1;
  const SurveyGrid traced = blocks ? Reduced(grid, bx, by, false) : SurveyGrid{};
  const SurveyGrid& source = blocks ? traced : grid;
  MapPlacement block_map = m;
  block_map.cell_w *= bx;
  block_map.cell_h *= by;
  const int k = LegibleMultiple(source, block_map, o.interval, thresholds, range);
  if (k > 1) {
    page.interval = o.interval * k;
    char every[32];
    std::snprintf(every, sizeof every, "%g", o.interval);
    AddThinned(page, std::string("every ") + every + " mV would lie closer than the page shows");
  }
  const std::vector<double> levels = ContourLevels(range.first, range.second, page.interval,
                                                   {thresholds.positive, thresholds.negative});
  std::vector<double> threshold_levels, other_levels;
  for (double level : levels) {
    (level == thresholds.positive || level == thresholds.negative ? threshold_levels : other_levels)
        .push_back(level);
  }
  // The thresholds come from the readings themselves: on a grid finer than the page, from the
  // most negative reading of each block, so that a lone active reading still gets its line
  // (a mean would move it, or lose it). The other levels there come from the means of blocks.
  // Both are put back in the survey's own cell coordinates.
  const SurveyGrid lowest = blocks ? Reduced(grid, bx, by, true) : SurveyGrid{};
  page.contours = TraceContours(blocks ? lowest : grid, blocks ? threshold_levels : levels);
  const std::string islands_left = DropThresholdRings(page, blocks ? lowest : grid, block_map);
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
  ringed();
  DropSpecks(page, m);
  if (!islands_left.empty()) AddThinned(page, islands_left);
  // The labels are placed on the page as it will be drawn, with the line that counts them:
  // a page without that line has a larger map, whose cells only move apart.
  const bool had_note = !page.marks_note.empty();
  if (!had_note) page.marks_note = " ";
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

}  // namespace halfcell::report
