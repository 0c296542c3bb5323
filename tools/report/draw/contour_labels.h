// Where a survey page's contour lines carry their labels: on free room of the map, off the
// active cells, the local lows and the rings of small active spots. Pure but for measuring
// the labels' text in the page's font.
#pragma once

#include <cstddef>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// A ring's radius in points about a cell of the page.
double RingRadius(const MapPlacement& m);

// The labels, in the placement `m` of the survey's cells: the thresholds first, a label on
// every long enough piece and on the longest piece of each at least once; then the other
// levels, on lines of enough length, a few to each area of the page. Returns how many lines
// carry none.
std::size_t PlaceLabels(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m);

}  // namespace halfcell::report
