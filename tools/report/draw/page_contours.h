// The contour lines over the map, the thresholds' lines bold on top, and their labels, placed
// where no label covers another. Dense meshes are drawn plainer (SurveyPage::dense_lines).
#pragma once

#include <cairo.h>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"

namespace halfcell::report::drawing {

// `m` holds the survey's own cells, in whose coordinates the lines are.
void DrawContours(cairo_t* cr, const SurveyPage& page, const MapPlacement& m);

}  // namespace halfcell::report::drawing
