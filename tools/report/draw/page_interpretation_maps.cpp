/*
 * Draws the gradient map with its colour bar, the list of the largest gradients, and the repair
 * outline for the survey's map. DrawGradientMap finds the steepest value once and uses it for both
 * the cells and the bar, so the two agree. The map's rings and the list walk the same vector of
 * largest gradients. The outline goes from survey units through cell indices to page points, and
 * shares its dashed stroke with the legend's sample.
 */
#include <algorithm>
#include <cmath>

#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_interpretation.h"
#include "tools/report/draw/page_text.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report::drawing {
namespace {

// Used both for the repair outline and for the rings around the largest gradients, so a change
// here recolours both.
constexpr Rgb kRepair{200, 0, 160};

// The cells of `g` in the colours `colour` gives them.
template <typename Colour>
void DrawGradientCells(cairo_t* cr, const SurveyGrid& g, const MapPlacement& m,
                       const Colour& colour) {
  if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_SVG) {
    DrawCellImage(cr, g, m, colour);
    return;
  }
  // An SVG holds the cells as rectangles, runs of one colour each: an image there would carry
  // a name that depends on what the process drew before.
  for (int row = 0; row < g.ny; ++row) {
    // The loop has no step of its own: start jumps to the end of each run. Colours are compared,
    // not values, so differing readings that map to one colour still share a rectangle.
    for (int start = 0; start < g.nx;) {
      const Rgb c = colour(g.At(start, row));
      int end = start + 1;
      while (end < g.nx && colour(g.At(end, row)) == c) ++end;
      // The extra 0.02 makes neighbouring rectangles overlap slightly, so no seam of background
      // shows between them.
      cairo_rectangle(cr, m.left + start * m.cell_w, m.top + row * m.cell_h,
                      (end - start) * m.cell_w + 0.02, m.cell_h + 0.02);
      SetColour(cr, c);
      cairo_fill(cr);
      start = end;
    }
  }
}

// The largest gradients ringed, so that the list beside the map can be found on it.
void RingLargestGradients(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  cairo_set_line_width(cr, 0.9);
  SetColour(cr, kRepair);
  for (const CellGradient& c : page.analysis->gradients.largest) {
    // Each gradient lies between two cells, so its ring is centred halfway between their centres.
    const double x = (m.CentreX(c.column_a) + m.CentreX(c.column_b)) / 2;
    const double y = (m.CentreY(c.row_a) + m.CentreY(c.row_b)) / 2;
    // Without a new sub-path, cairo would join each arc to the end of the previous one with a
    // straight line, since all rings are stroked together after the loop.
    cairo_new_sub_path(cr);
    // The radius follows the smaller cell side within 3 to 8 points: a side of 10 gives 4, a side
    // of 5 would give 2 and is raised to 3.
    cairo_arc(cr, x, y, std::clamp(0.4 * std::min(m.cell_w, m.cell_h), 3.0, 8.0), 0, 2 * M_PI);
  }
  cairo_stroke(cr);
}

// The map's own scale: 0 at the top, `high` at the bottom, as the colours run.
void DrawGradientBar(cairo_t* cr, const Rect& bar, double high, const std::string& unit) {
  const int steps = 64;
  for (int k = 0; k < steps; ++k) {
    // Each band takes the colour at its middle, with the same 1 - v / high mapping as the cells:
    // the top band sits at 1 - 0.5 / 64, about 0.99.
    SetColour(cr, ColourScale::AtFraction(1 - (k + 0.5) / steps));
    cairo_rectangle(cr, bar.x, bar.y + bar.height * k / steps, bar.width, bar.height / steps + 0.3);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
  cairo_stroke(cr);
  Font(cr, 7);
  Text(cr, bar.x, bar.y - 4, "mV/" + unit);
  for (double v : FittingTicks(
           0, high, bar.height, [](double) { return 7.0; }, 3)) {
    // Divides by high, which must be above zero; DrawGradientMap sees to that.
    const double y = bar.y + bar.height * v / high;
    cairo_move_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width + 3, y);
    cairo_stroke(cr);
    Text(cr, bar.x + bar.width + 5, y + 2.5, TickText(v));
  }
}

// Strokes the path in the repair outline's dashed line.
void StrokeRepairLine(cairo_t* cr) {
  // The save and restore keep the dash, colour and width from leaking into later drawing. The path
  // is not part of cairo's saved state, so the caller's path is still there to stroke, and the
  // stroke consumes it.
  cairo_save(cr);
  SetColour(cr, kRepair);
  cairo_set_line_width(cr, 1.1);
  static constexpr double kRepairDash[] = {6, 2, 1.5, 2};
  cairo_set_dash(cr, kRepairDash, 4, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

void DrawGradientMap(cairo_t* cr, const SurveyPage& page, const Rect& area, const Rect& bar) {
  const SurveyGrid& g = page.analysis->gradients.steepest;
  const std::string unit = page.units.empty() ? "unit" : page.units;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, area.x, area.y - 8, "Steepest potential gradient of each cell (mV/" + unit + ")");
  // An empty grid leaves just the heading, and returns before any placement or scale is worked out
  // from zero cells.
  if (g.nx == 0 || g.ny == 0) return;
  double most = 0;
  for (double v : g.cells) {
    if (!std::isnan(v)) most = std::max(most, v);
  }
  // A map whose gradients are all zero or missing would give a zero maximum, so 1 stands in to
  // keep the divisions by high defined.
  const double high = most > 0 ? most : 1;
  const GridGeometry& geometry = page.geometry;
  const MapPlacement m = FitMap(g.nx, g.ny, area, geometry.dy / geometry.dx);
  DrawGradientCells(cr, g, m, [&](double v) {
    return std::isnan(v) ? Rgb{235, 235, 235} : ColourScale::AtFraction(1 - v / high);
  });
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.6);
  cairo_rectangle(cr, m.left, m.top, m.width(), m.height());
  cairo_stroke(cr);
  RingLargestGradients(cr, page, m);
  DrawGradientBar(cr, bar, high, unit);
}

void DrawLargestGradients(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const std::string unit = page.units.empty() ? "unit" : page.units;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y + 206, "Largest gradients");
  Font(cr, 6.5);
  Text(cr, r.x, r.y + 215, "mV/" + unit + ", cells as row,column; x, y between them");
  double y = r.y + 226;
  const GridGeometry& g = page.geometry;
  if (page.analysis->gradients.largest.empty()) {
    Font(cr, 7.5);
    Text(cr, r.x, y, "no two neighbouring readings");
    return;
  }
  for (const CellGradient& c : page.analysis->gradients.largest) {
    const SurveyPlace a = SurveyPlaceOf(c.column_a, c.row_a);
    const SurveyPlace b = SurveyPlaceOf(c.column_b, c.row_b);
    // The place shown is the midpoint of the two cell centres: columns at 1.0 and 1.5 give 1.25,
    // while a coordinate both cells share stays as it is.
    const double x = (g.X(c.column_a) + g.X(c.column_b)) / 2;
    const double yy = (g.Y(c.row_a, page.survey_ny) + g.Y(c.row_b, page.survey_ny)) / 2;
    const std::string cells = std::to_string(a.row) + "," + std::to_string(a.column) + "\u2013" +
                              std::to_string(b.row) + "," + std::to_string(b.column);
    Font(cr, 7, true);
    Text(cr, r.x + 34, y, Number(c.value, 0), Align::kRight);
    Font(cr, 7);
    Text(cr, r.x + 40, y, Fit(cr, cells + "  " + TickText(x) + ", " + TickText(yy), r.width - 40));
    y += 8.8;
  }
}

// The ring's extent is turned into cells and then into points. With dx 0.5 and cells 4 points
// wide, a ring 1.0 across is 8 points and passes, one 0.5 across is 4 and fails. Both directions
// must reach the limit, and the ring must hold at least one point because the extremes are
// dereferenced.
bool RepairRingShown(const Ring& ring, const SurveyPage& page, const MapPlacement& m) {
  const GridGeometry& g = page.geometry;
  const auto [x0, x1] = std::minmax_element(ring.x.begin(), ring.x.end());
  const auto [y0, y1] = std::minmax_element(ring.y.begin(), ring.y.end());
  return (*x1 - *x0) / g.dx * m.cell_w >= kSmallestRepairRing &&
         (*y1 - *y0) / g.dy * m.cell_h >= kSmallestRepairRing;
}

void DrawRepairOutline(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  if (page.analysis == nullptr) return;
  const GridGeometry& g = page.geometry;
  // Survey units to the page: cell centres lie at the placement's centres.
  auto px = [&](double x) { return m.CentreX((x - g.x0) / g.dx); };
  // Survey y grows upward while rows count down from the top, hence the flip: with 10 rows, y0 = 0
  // and dy = 0.5, y = 1 falls on row 9 - 2 = 7.
  auto py = [&](double y) { return m.CentreY(page.survey_ny - 1 - (y - g.y0) / g.dy); };
  auto ring = [&](const Ring& r) {
    for (std::size_t i = 0; i < r.x.size(); ++i) {
      if (i == 0) {
        cairo_move_to(cr, px(r.x[i]), py(r.y[i]));
      } else {
        cairo_line_to(cr, px(r.x[i]), py(r.y[i]));
      }
    }
    cairo_close_path(cr);
  };
  cairo_save(cr);
  cairo_new_path(cr);
  for (const ZonePolygon& p : page.analysis->repair.polygons) {
    // Skipping a small outer ring skips its holes as well; a hole within a shown ring is tested
    // separately.
    if (!RepairRingShown(p.outer, page, m)) continue;
    ring(p.outer);
    for (const Ring& hole : p.holes) {
      if (RepairRingShown(hole, page, m)) ring(hole);
    }
  }
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  StrokeRepairLine(cr);
  cairo_restore(cr);
}

void DrawRepairSample(cairo_t* cr, double x, double y) {
  cairo_move_to(cr, x, y - 2.5);
  cairo_line_to(cr, x + 22, y - 2.5);
  StrokeRepairLine(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7);
  Text(cr, x + 26, y, "repair outline");
}

}  // namespace halfcell::report::drawing
