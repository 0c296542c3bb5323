// One report page drawn with Cairo onto whatever surface the caller made (PDF, SVG or PNG), in
// the points of layout.h. Every fact on the page comes in with SurveyPage.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "tools/report/statistics.h"
#include "tools/report/survey_grid.h"

namespace halfcell::report {

struct SurveyPage {
  std::string name;  // the file as the user named it, already made printable
  std::string date;  // modification time of the grid or the survey
  const SurveyGrid* grid = nullptr;
  Statistics statistics;
  std::vector<CumulativePoint> cumulative;
  std::vector<ContourLine> contours;
  double interval = 50;
  Thresholds thresholds{};
  std::string thresholds_origin;  // which electrode, or "set with --thresholds"
  double spacing = 1;
  std::string units;
  // Why the map has no contour lines, when it has none; empty otherwise.
  std::string contour_note;
};

void DrawReportPage(cairo_t* cr, const SurveyPage& page);

}  // namespace halfcell::report
