/*
 * Paints a survey page from back to front: white ground, heading, warnings, the map with its
 * overlays, then the bar, legend, plots, tables and footer. The heading's lines and the number of
 * warnings are counted first, because the layout of everything below depends on them. A grid
 * without cells loses only its map.
 */
#include "tools/report/draw/page.h"

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page_colour_bar.h"
#include "tools/report/draw/page_contours.h"
#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_interpretation.h"
#include "tools/report/draw/page_map.h"
#include "tools/report/draw/page_plots.h"
#include "tools/report/draw/page_text.h"

namespace halfcell::report {

using namespace drawing;

void DrawReportPage(cairo_t* cr, const SurveyPage& page) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawHeading(cr, page);
  const std::size_t heading_lines = HeadingLineCount(page);
  DrawWarnings(cr, page.warnings, WarningsTop(heading_lines));
  const PageLayout layout = LayoutOf(heading_lines, page.warnings.size());

  // The grid is read even when it has no cells, so the pointer must be set.
  const SurveyGrid& grid = *page.grid;
  if (grid.nx > 0 && grid.ny > 0) {
    const GridGeometry& g = page.geometry;
    const MapPlacement survey =
        FitMap(page.survey_nx, page.survey_ny, layout.map_area, g.dy / g.dx);
    // Fewer, larger cells spread over the same rectangle: 1000 survey columns drawn as 250 get
    // cells four times as wide, and the colours stay aligned with the lines.
    MapPlacement drawn = survey;
    drawn.nx = grid.nx;
    drawn.ny = grid.ny;
    drawn.cell_w = survey.width() / grid.nx;
    drawn.cell_h = survey.height() / grid.ny;
    DrawCells(cr, page, drawn);
    // Lines and outline are in survey cells, so they take that placement, and they follow the
    // cells, which would cover them.
    DrawContours(cr, page, survey);
    DrawRepairOutline(cr, page, survey);
    DrawMapAxes(cr, page, survey);
    DrawOrientation(cr, page, layout);
  } else {
    const Rect& a = layout.map_area;
    cairo_set_source_rgb(cr, 0, 0, 0);
    Font(cr, 10);
    Text(cr, a.x + a.width / 2, a.y + a.height / 2, "the grid has no cells", Align::kCentre);
  }
  DrawColourBar(cr, page, layout.colour_bar);
  DrawLegend(cr, page, layout.colour_bar);
  DrawHistogram(cr, page, layout.histogram);
  DrawCumulative(cr, page, layout.cumulative);
  DrawStatistics(cr, page, layout.statistics);
  DrawClasses(cr, page, layout.classes);
  DrawWorst(cr, page, layout.worst);
  DrawFooter(cr, page.footer, layout.footer);
}

}  // namespace halfcell::report
