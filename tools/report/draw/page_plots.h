// The two plots of the readings on a survey page, over one potential axis that takes in both
// thresholds: the histogram in the map's colours, and the cumulative frequency, on a linear or
// a normal-probability axis.
#pragma once

#include <cairo.h>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"

namespace halfcell::report::drawing {

// The potential axis both plots share: the thresholds and the classified readings, padded.
struct PlotRange {
  double low, high;
};
PlotRange PotentialRange(const SurveyPage& page);

void DrawHistogram(cairo_t* cr, const SurveyPage& page, const Rect& box);
void DrawCumulative(cairo_t* cr, const SurveyPage& page, const Rect& box);

}  // namespace halfcell::report::drawing
