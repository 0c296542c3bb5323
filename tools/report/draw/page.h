// Report pages drawn with Cairo onto whatever surface the caller made (PDF, SVG or PNG), in the
// points of layout.h: a page per survey, and the overview page that opens a report of several.
// Every fact on a page comes in with SurveyPage or OverviewRow. Each element of the page is
// drawn in a file of its own (page_map, page_contours, page_colour_bar, page_plots, page_text,
// page_overview) with the pen of page_drawing.h; drawing fails only as Cairo does, into the
// context's status, which the caller checks.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/layout.h"
#include "tools/report/draw/page_settings.h"
#include "tools/report/judge/analysis.h"
#include "tools/report/judge/geometry.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/read/facts.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

struct PageFooter {
  std::string tool;  // "halfcell-report 1.4.0"
  int number = 1;
  int count = 1;
};

struct SurveyPage {
  std::string name;       // the file as the user named it, already made printable
  std::string file_date;  // modification time of the grid or the survey
  SurveyFacts facts;      // printable
  std::string electrode;  // the electrode's label
  // The cells drawn: the survey's own, or fewer where the grid has more cells than the page
  // has room for (each then the most negative reading it covers).
  const SurveyGrid* grid = nullptr;
  // What the class colours of the drawn cells stand for where some reading is in no class: each
  // drawn cell's most negative classified reading, NaN where it holds none (row by row as
  // *grid). Empty where every reading is classified: the drawn cells' own readings then say it.
  std::vector<double> class_cells;
  int survey_nx = 0, survey_ny = 0;  // the survey's own counts
  GridGeometry geometry;             // of the survey's own cells
  Statistics statistics;
  std::vector<CumulativePoint> cumulative;
  Histogram histogram;
  // In the cell coordinates of the survey's own grid.
  std::vector<ContourLine> contours;
  std::vector<PlacedReading> worst;  // row counted from the top
  double interval = 50;
  Thresholds thresholds{};
  std::string thresholds_origin;  // which electrode, or "set with --thresholds"
  std::string units;
  std::string settings_note;  // which settings the survey's sidecar gave, or empty
  // Why the map has no contour lines, when it has none; empty otherwise.
  std::string contour_note;
  // What was left out of lines too dense for the page, when anything was.
  std::string contour_thinned;
  // The labels the lines carry, placed off every active cell and off the most negative cell
  // of each neighbourhood: centred on a point of their line in the survey's cell coordinates,
  // `width` by `height` points.
  struct Label {
    double column, row;
    double width, height;
    std::string text;
    bool threshold;
  };
  std::vector<Label> labels;
  // Active islands too small for the page to show, each ringed about its most negative cell
  // (in the survey's cell coordinates).
  struct Mark {
    int column, row;
  };
  std::vector<Mark> marks;
  // What the page says of its rings and of the lines it left without a label; empty when
  // there are none.
  std::string marks_note;
  // The thresholds' lines lie closer than the page shows: they are drawn without their white
  // casing and, on a raster page, without antialiasing: in such a mesh no eye tells the
  // difference, and they take a fraction of the time.
  bool dense_lines = false;
  ColourScale scale{-600, 0};
  std::size_t beyond_low = 0, beyond_high = 0;  // readings past the scale's ends
  bool auto_scale = false;
  ColourMode colours = ColourMode::kContinuous;
  bool probability = false;
  std::vector<std::string> warnings;
  std::string map_note;  // how cells are drawn where the page holds fewer than the survey
  PageFooter footer;
  // The survey's analysis (its survey outlives the page); the repair outline is drawn on the
  // map, the rest on the interpretation page, which follows where `interpretation` is set.
  const SurveyAnalysis* analysis = nullptr;
  bool interpretation = false;
  bool fitted_together = false;
  bool structure_in_force = false;
  PageFooter interpretation_footer;
};

void DrawReportPage(cairo_t* cr, const SurveyPage& page);
// The page that reads the survey's structure: its populations on the probability plot and
// the histogram, the structure's thresholds, the percentiles, the gradient map with the
// largest gradients, and the areas.
void DrawInterpretationPage(cairo_t* cr, const SurveyPage& page);
// A survey of this many classified readings or more gets the interpretation page: fewer are
// never split into populations, and their numbers are in --json and --stats.
inline constexpr std::size_t kFewestForInterpretation = kFewestForTwoPopulations;

// Where a survey page puts its parts: below a heading of that many lines of facts (four
// without facts or notes: dates, electrode, grid, colours) and the box of that many warnings.
PageLayout LayoutOf(std::size_t heading_lines, std::size_t warnings);
std::size_t HeadingLineCount(const SurveyPage& page);

// One survey's line of the overview.
struct OverviewRow {
  std::string name, structure, element;  // printable
  Statistics statistics;
  std::vector<std::string> warnings;
  // What the survey's sidecar set for it, with everything in force; empty without.
  std::string settings;
  // "Areas of deck.grd: unlikely 5.75 m², ...": its class areas and its repair outline's.
  std::string areas;
};

// How many overview pages the rows and their warnings take.
int OverviewPages(const std::vector<OverviewRow>& rows);
// The overview's page `index` (from 0) of OverviewPages.
void DrawOverviewPage(cairo_t* cr, const std::vector<OverviewRow>& rows, int index,
                      const std::string& scale_text, const std::string& thresholds_text,
                      const PageFooter& footer);

// "-600 to 0 mV, the same on every page" and the like: what the colours mean.
std::string ScaleText(const SurveyPage& page);

}  // namespace halfcell::report
