// A FILE loaded and judged: its grid (a survey converted first), its statistics, geometry and
// facts, what is doubtful about it (said on standard error as it is found), and for a report
// the cells its page draws. What every mode needs of one file; failures throw as LoadSurvey's.
#pragma once

#include <string>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"
#include "tools/report/judge/analysis.h"
#include "tools/report/judge/geometry.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/judge/warnings.h"
#include "tools/report/options.h"
#include "tools/report/read/facts.h"
#include "tools/report/read/survey_grid.h"
#include "tools/report/read/survey_input.h"

namespace halfcell::report {

// A survey loaded and judged: what every mode needs of it.
struct Survey {
  std::string file;  // as the user named it
  // The options in force for this survey: the run's, with its sidecar's settings where the
  // command line left them.
  Options options;
  LoadedSurvey loaded;
  Statistics statistics;
  DoubtRule doubt;  // which readings are left out of the classes
  GridGeometry geometry;
  SurveyFacts facts;
  std::vector<std::string> warnings;
  SurveyAnalysis analysis;         // made by Interpret
  std::vector<MarkedCell> marked;  // cells a doubtful field or row of a survey file made
  // The same cells of `loaded.grid`, row by row as the grid holds them; empty for a grid.
  std::vector<bool> marked_mask;
  // True for a cell whose reading is in a class: neither its value nor its field is doubtful.
  bool Classified(int column, int row) const;
  // The classified readings, in the grid's order: what the plots and the worst readings show.
  std::vector<double> ClassifiedReadings() const;
  // Classified(column, row) of every cell, in the grid's order.
  std::vector<bool> ClassifiedCells() const;
  SurveyGrid drawn;  // the cells of the page, in blocks where the grid is finer than the page
  // The same cells of the classified readings alone, where some reading is in no class: what
  // the class colours of the map stand for. Empty otherwise.
  SurveyGrid drawn_classes;
  std::string map_note;  // how the blocks are drawn, where there are blocks
};

// Loads FILE and says what is doubtful about it; `progress_lines` counts the lines said.
Survey LoadAndJudge(const std::string& file, const Options& o, int& progress_lines);

// The survey's populations (its own fit, or `together` fitted over several surveys in
// copper/copper sulfate), its classes by them where --thresholds structure asks, and the rest
// of its analysis. A survey of one population keeps the electrode's thresholds, with a
// warning said and kept with the others.
void Interpret(Survey& v, const std::optional<PopulationFit>& together);

// The populations of several surveys' classified readings, each shifted to copper/copper
// sulfate first.
PopulationFit FitTogether(const std::vector<const Survey*>& surveys);

// mV that `electrode` reads above copper/copper sulfate.
double ElectrodeOffset(Electrode electrode);

// Where the survey's own cells go on a page with the smallest heading.
MapPlacement PlannedMap(const Survey& v);

// "from deck.json: electrode, spacing": the settings a survey's sidecar gave; empty for none.
std::string SidecarSettingsText(const Options& o);

// The survey's line of the overview.
OverviewRow RowOf(const Survey& v);

}  // namespace halfcell::report
