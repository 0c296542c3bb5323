#include "tools/report/page_contours.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/report/page_drawing.h"

namespace halfcell::report::drawing {
namespace {

// Text centred on (x, y) on a white box, so that a label stays legible on any colour. The box,
// not an outline of the glyphs, keeps the label real text in a PDF: searchable, and a few
// bytes instead of a path per glyph.
void LabelText(cairo_t* cr, double x, double y, const std::string& text, double w, double h) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, x - w / 2 - 1, y - h / 2 - 1, w + 2, h + 2);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x - w / 2, y + h / 2);
  cairo_show_text(cr, text.c_str());
}

// Adds a contour line to the current path in page points. Vertices closer than a fraction of
// a point to the last one kept are dropped: a rough survey has thousands of short lines whose
// vertices would otherwise fill the PDF without changing what is seen.
void AppendLine(cairo_t* cr, const ContourLine& line, const MapPlacement& m) {
  constexpr double kMinStep = 0.4;
  double last_x = m.CentreX(line.x[0]);
  double last_y = m.CentreY(line.y[0]);
  cairo_move_to(cr, last_x, last_y);
  const std::size_t n = line.x.size();
  for (std::size_t i = 1; i < n; ++i) {
    const double x = m.CentreX(line.x[i]);
    const double y = m.CentreY(line.y[i]);
    if (i + 1 < n && std::fabs(x - last_x) < kMinStep && std::fabs(y - last_y) < kMinStep) {
      continue;
    }
    cairo_line_to(cr, x, y);
    last_x = x;
    last_y = y;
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

// Remembers where labels went, in squares of a few points, so that no two overlap.
class LabelSpace {
 public:
  explicit LabelSpace(const MapPlacement& m)
      : left_(m.left),
        top_(m.top),
        columns_(static_cast<int>(m.width() / kSquare) + 1),
        rows_(static_cast<int>(m.height() / kSquare) + 1),
        taken_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), false) {}

  // Takes the box if it is free and inside the map.
  bool Take(double x0, double y0, double x1, double y1) {
    if (x0 < left_ || y0 < top_) return false;
    const int c0 = static_cast<int>((x0 - left_) / kSquare);
    const int c1 = static_cast<int>((x1 - left_) / kSquare);
    const int r0 = static_cast<int>((y0 - top_) / kSquare);
    const int r1 = static_cast<int>((y1 - top_) / kSquare);
    if (c1 >= columns_ || r1 >= rows_) return false;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        if (taken_[Index(c, r)]) return false;
      }
    }
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) taken_[Index(c, r)] = true;
    }
    return true;
  }

 private:
  static constexpr double kSquare = 2;
  std::size_t Index(int c, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(c);
  }
  double left_, top_;
  int columns_, rows_;
  std::vector<bool> taken_;
};

// Puts the label of `line` at the vertex nearest to `fraction` of its points, or at the next
// free vertex on either side; true when it found room.
bool PlaceLabel(cairo_t* cr, LabelSpace& space, const ContourLine& line, const MapPlacement& m,
                const std::string& text, double fraction, std::size_t tries) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  const double w = e.x_advance;
  const double h = e.height;
  const std::size_t n = line.x.size();
  const std::size_t start = std::min(n - 1, static_cast<std::size_t>(fraction * (n - 1)));
  const std::size_t step = std::max<std::size_t>(1, n / (2 * std::max<std::size_t>(tries, 1)));
  for (std::size_t k = 0; k < tries && k * step < n; ++k) {
    for (int side : {1, -1}) {
      if (k == 0 && side < 0) continue;
      const long i = static_cast<long>(start) + side * static_cast<long>(k * step);
      if (i < 0 || i >= static_cast<long>(n)) continue;
      const double x = m.CentreX(line.x[static_cast<std::size_t>(i)]);
      const double y = m.CentreY(line.y[static_cast<std::size_t>(i)]);
      if (space.Take(x - w / 2 - 1.5, y - h / 2 - 1.5, x + w / 2 + 1.5, y + h / 2 + 1.5)) {
        LabelText(cr, x, y, text, w, h);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void DrawContours(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  cairo_save(cr);
  cairo_rectangle(cr, m.left, m.top, m.width(), m.height());
  cairo_clip(cr);
  // Bevel joins: at the page's sizes they look as round ones, and cost a fraction of their
  // time on the thousands of short segments of a rough survey.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  if (page.dense_lines) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  // One path per kind of line: a stroke per line would cost a PDF operator sequence and a
  // rasterizer pass each. The thresholds go on top.
  for (LineKind kind : {LineKind::kContour, LineKind::kPositive, LineKind::kNegative}) {
    for (const ContourLine& line : page.contours) {
      if (KindOf(line.level, page.thresholds) == kind) AppendLine(cr, line, m);
    }
    // In a mesh of lines a casing would only double the ink.
    StrokeStyled(cr, kind, !page.dense_lines);
  }

  LabelSpace space(m);
  constexpr double kLabelled = 60;  // a line at least this long carries a label
  // The thresholds first, so that the contour labels keep off theirs: a label on every long
  // enough piece, and on the longest piece of each threshold at least once.
  Font(cr, 7, true);
  for (double level : {page.thresholds.negative, page.thresholds.positive}) {
    const ContourLine* longest = nullptr;
    double longest_length = 0;
    bool labelled = false;
    for (const ContourLine& line : page.contours) {
      if (line.level != level) continue;
      const double length = LineLength(line, m);
      if (length > longest_length) {
        longest_length = length;
        longest = &line;
      }
      if (length >= kLabelled) labelled |= PlaceLabel(cr, space, line, m, TickText(level), 0.5, 8);
    }
    if (!labelled && longest != nullptr) {
      PlaceLabel(cr, space, *longest, m, TickText(level), 0.5, longest->x.size());
    }
  }
  Font(cr, 6.5);
  for (const ContourLine& line : page.contours) {
    if (KindOf(line.level, page.thresholds) != LineKind::kContour) continue;
    if (LineLength(line, m) < kLabelled) continue;
    PlaceLabel(cr, space, line, m, TickText(line.level), 0.5, 3);
  }
  cairo_restore(cr);
}

}  // namespace halfcell::report::drawing
