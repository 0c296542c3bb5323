// The colour bar beside the map, with its ticks, the thresholds in their lines' styles and the
// count of readings beyond its ends, and under it the legend of the lines and of a missing cell.
#pragma once

#include <cairo.h>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"

namespace halfcell::report::drawing {

void DrawColourBar(cairo_t* cr, const SurveyPage& page, const Rect& bar);
// Which line is which, under the colour bar `bar`, and how a missing cell looks.
void DrawLegend(cairo_t* cr, const SurveyPage& page, const Rect& bar);

}  // namespace halfcell::report::drawing
