#include "tools/report/draw/contour_labels.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/draw/page_drawing.h"

namespace halfcell::report {
namespace {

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

// The size of a label's text in the font the page sets it in, measured once for each text:
// a page's many lines carry the same few levels.
struct LabelFont {
  LabelFont()
      : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1), cairo_surface_destroy),
        cr(cairo_create(surface.get()), cairo_destroy) {}
  std::pair<double, double> Size(const std::string& text, bool threshold) {
    const auto [at, added] = sizes.try_emplace({text, threshold});
    if (added) {
      drawing::Font(cr.get(), threshold ? 7 : 6.5, threshold);
      cairo_text_extents_t e;
      cairo_text_extents(cr.get(), text.c_str(), &e);
      at->second = {e.x_advance, e.height};
    }
    return at->second;
  }
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr;
  std::map<std::pair<std::string, bool>, std::pair<double, double>> sizes;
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

}  // namespace

double RingRadius(const MapPlacement& m) {
  return std::max(std::hypot(m.cell_w, m.cell_h) / 2 + 1.5, 3.5);
}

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

}  // namespace halfcell::report
