// The map of a survey page: its cells in their colours, missing cells hatched, the frame with
// the survey's coordinates, the mark of the survey's start and the line that explains it.
#pragma once

#include <cairo.h>

#include <string>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"

namespace halfcell::report::drawing {

// The cells of page.grid over `m`, which holds as many cells as that grid.
void DrawCells(cairo_t* cr, const SurveyPage& page, const MapPlacement& m);
// The frame, ticks and titles in the survey's own coordinates over `m`, the survey's cells.
void DrawMapAxes(cairo_t* cr, const SurveyPage& page, const MapPlacement& m);
// The line under the map on where row 1, column 1 is and how rows run.
std::string OrientationText(const SurveyPage& page);
void DrawOrientation(cairo_t* cr, const SurveyPage& page, const PageLayout& layout);

}  // namespace halfcell::report::drawing
