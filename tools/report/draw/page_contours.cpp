#include "tools/report/draw/page_contours.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/report/draw/page_drawing.h"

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

// A ring about each active spot too small to see, black on a white casing, so that it shows
// on any colour; the cell itself stays in its colour inside.
void DrawMarks(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  if (page.marks.empty()) return;
  const double radius = std::max(std::hypot(m.cell_w, m.cell_h) / 2 + 1.5, 3.5);
  for (const SurveyPage::Mark& mark : page.marks) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, m.CentreX(mark.column), m.CentreY(mark.row), radius, 0, 2 * M_PI);
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2.4);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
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

  DrawMarks(cr, page, m);
  for (const SurveyPage::Label& label : page.labels) {
    Font(cr, label.threshold ? 7 : 6.5, label.threshold);
    LabelText(cr, m.CentreX(label.column), m.CentreY(label.row), label.text, label.width,
              label.height);
  }
  cairo_restore(cr);
}

}  // namespace halfcell::report::drawing
