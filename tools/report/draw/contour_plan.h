// The contour lines a survey page gets: none, with the reason said on the page, where the
// grid cannot have them; traced on blocks of cells where the cells are finer than the page;
// and thinned, with what was left out said on the page, where they would lie closer than the
// page can show. Pure.
#pragma once

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"
#include "tools/report/draw/page_settings.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// Fills page.contours, page.contour_note and page.contour_thinned, page.interval where the
// lines are thinned, page.dense_lines, and page.map_note where lines are traced on blocks.
// `m` places the survey's own cells on the page; the lines are drawn every settings.interval
// unless thinned, and the thresholds' lines are those of settings.thresholds.
void PlanContours(SurveyPage& page, const SurveyGrid& grid, const MapPlacement& m,
                  const PageSettings& settings);

}  // namespace halfcell::report
