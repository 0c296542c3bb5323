#include "tools/report/draw/page_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/report/draw/page_drawing.h"

namespace halfcell::report::drawing {
namespace {

// In the class colours a cell shows the class of its most negative classified reading, and the
// grey of no class where it holds none: the shown value is then +infinity.
Rgb CellColour(const SurveyPage& page, double v) {
  if (page.colours == ColourMode::kByClass) {
    if (v == std::numeric_limits<double>::infinity()) return kNoClassColour;
    return ClassColour(ClassOf(v, page.thresholds));
  }
  return page.scale.At(v);
}

// The values the cells' colours stand for: the drawn readings, or in the class colours where
// some reading is in no class, `scratch` filled with the classified ones.
const SurveyGrid& ShownCells(const SurveyPage& page, SurveyGrid& scratch) {
  const SurveyGrid& g = *page.grid;
  if (page.colours != ColourMode::kByClass || page.class_cells.size() != g.cells.size()) return g;
  scratch = g;
  for (std::size_t i = 0; i < g.cells.size(); ++i) {
    if (std::isnan(g.cells[i])) continue;
    scratch.cells[i] = std::isnan(page.class_cells[i]) ? std::numeric_limits<double>::infinity()
                                                       : page.class_cells[i];
  }
  return scratch;
}

// Runs of missing cells along each row, as rectangles hatched over the map.
void HatchMissing(cairo_t* cr, const SurveyGrid& g, const MapPlacement& m) {
  const double w = m.width() / g.nx;
  const double h = m.height() / g.ny;
  bool any = false;
  ForEachMissingRun(g, [&](int row, int start, int end) {
    cairo_rectangle(cr, m.left + start * w, m.top + row * h, (end - start) * w, h);
    any = true;
  });
  if (any) {
    FillHatched(cr);
  } else {
    cairo_new_path(cr);
  }
}

}  // namespace

// The cells as one image drawn with the nearest filter: each cell is one reading, exact, with
// nothing invented between readings (a PDF marks it not to be interpolated). An SVG viewer
// smooths an image however it is tagged, so there the cells are rectangles, run by run.
void DrawCells(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  SurveyGrid scratch;
  const SurveyGrid& g = ShownCells(page, scratch);
  const bool vector = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_SVG;
  if (vector) {
    const double w = m.width() / g.nx;
    const double h = m.height() / g.ny;
    // Rectangles overlap by a hair, so that no seam of the background shows between them.
    const double seam = std::min(w, h) * 0.02;
    for (int row = 0; row < g.ny; ++row) {
      for (int start = 0; start < g.nx;) {
        const double first = g.At(start, row);
        if (std::isnan(first)) {
          ++start;
          continue;
        }
        const Rgb colour = CellColour(page, first);
        int end = start + 1;
        while (end < g.nx && !std::isnan(g.At(end, row)) &&
               CellColour(page, g.At(end, row)) == colour) {
          ++end;
        }
        cairo_rectangle(cr, m.left + start * w, m.top + row * h, (end - start) * w + seam,
                        h + seam);
        SetColour(cr, colour);
        cairo_fill(cr);
        start = end;
      }
    }
  } else {
    DrawCellImage(cr, g, m,
                  [&](double v) { return std::isnan(v) ? kMissingGround : CellColour(page, v); });
  }
  HatchMissing(cr, g, m);
}

namespace {

// The span of the survey's positions along one axis, from its first cell's to its last cell's
// centre; a single row or column spans its cell's edges, so that its axis still has two ends.
struct AxisSpan {
  double low, high;  // in the survey's units
  double length;     // on the page, in points
};

AxisSpan SpanOf(int cells, double first, double step, double cell_points) {
  if (cells > 1) return {first, first + (cells - 1) * step, (cells - 1) * cell_points};
  return {first - step / 2, first + step / 2, cell_points};
}

// The ticks and labels along the map's bottom edge.
void DrawXAxis(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  const GridGeometry& g = page.geometry;
  // The survey's cells may be fewer on the page than in the survey: positions go through the
  // survey's own columns.
  const double column_w = m.width() / page.survey_nx;
  const AxisSpan span = SpanOf(page.survey_nx, g.X(0), g.dx, column_w);
  const double bottom = m.top + m.height();
  auto extent = [&](double v) { return Width(cr, TickText(v)); };
  const auto ticks = FittingTicks(span.low, span.high, span.length, extent, 6);
  std::vector<double> at;
  at.reserve(ticks.size());
  for (double x : ticks) at.push_back(m.left + ((x - g.x0) / g.dx + 0.5) * column_w);
  // Only the two ends of a short axis can be too close; ticks that fit are left where they are.
  const std::vector<double> labels =
      ticks.size() == 2 ? SpreadApart(at, (extent(ticks[0]) + extent(ticks[1])) / 2 + 6) : at;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    cairo_move_to(cr, at[i], bottom);
    cairo_line_to(cr, at[i], bottom + 4);
    cairo_stroke(cr);
    Text(cr, labels[i], bottom + 13, TickText(ticks[i]), Align::kCentre);
  }
}

// The ticks and labels along the map's left edge; returns the widest label's width.
double DrawYAxis(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  const GridGeometry& g = page.geometry;
  const double row_h = m.height() / page.survey_ny;
  const AxisSpan span = SpanOf(page.survey_ny, g.y0, g.dy, row_h);
  const auto ticks = FittingTicks(
      span.low, span.high, span.length, [](double) { return 8.0; }, 3);
  // Up the page is down in points: spread from the top tick.
  std::vector<double> at;
  for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) {
    at.push_back(m.top + m.height() - ((*it - g.y0) / g.dy + 0.5) * row_h);
  }
  const std::vector<double> labels = SpreadApart(at, 8.0 + 3);
  double widest = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double y = ticks[ticks.size() - 1 - i];
    cairo_move_to(cr, m.left, at[i]);
    cairo_line_to(cr, m.left - 4, at[i]);
    cairo_stroke(cr);
    Text(cr, m.left - 6, labels[i] + 3, TickText(y), Align::kRight);
    widest = std::max(widest, Width(cr, TickText(y)));
  }
  return widest;
}

}  // namespace

void DrawMapAxes(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  const double width = m.width();
  const double height = m.height();
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, m.left, m.top, width, height);
  cairo_stroke(cr);
  Font(cr, 8);
  DrawXAxis(cr, page, m);
  const double widest = DrawYAxis(cr, page, m);
  const std::string unit = page.units.empty() ? "" : " (" + page.units + ")";
  Text(cr, m.left + width / 2, m.top + height + 25, "x" + unit, Align::kCentre);
  cairo_save(cr);
  cairo_translate(cr, m.left - widest - 12, m.top + height / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "y" + unit, Align::kCentre);
  cairo_restore(cr);

  // The survey's start: a small triangle pointing at the cell of row 1, column 1
  // (survey_place.h), the top left cell, from outside the map's corner.
  const double cx = m.left, cy = m.top;
  cairo_move_to(cr, cx - 1, cy - 1);
  cairo_line_to(cr, cx - 7, cy - 1);
  cairo_line_to(cr, cx - 1, cy - 7);
  cairo_close_path(cr);
  cairo_fill(cr);
}

std::string OrientationText(const SurveyPage& page) {
  return page.geometry.from_header
             ? "\u25E4 Row 1, column 1 is the top left cell: rows are counted from the grid's "
               "highest-y row down, as in a survey file, columns from the left."
             : "\u25E4 Row 1, column 1, the survey file's first reading, is the top left cell "
               "(highest y); rows run left to right, each next one below.";
}

void DrawOrientation(cairo_t* cr, const SurveyPage& page, const PageLayout& layout) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7.5);
  Text(cr, kMargin, layout.orientation, Fit(cr, OrientationText(page), kPageWidth - 2 * kMargin));
}

}  // namespace halfcell::report::drawing
