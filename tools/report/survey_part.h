// What a survey's work hands back to the run for what the run makes of every survey together:
// its row of --stats and --json, and its part of the one file of a PDF or HTML report: its line of
// the overview, its page as the page will draw it, the cells the page draws and, for HTML, the
// survey's own cells and which readings are doubtful. It is made where the survey was judged, so
// that a worker of -j does all of a survey's work (the conversion, the judging, the analysis, the
// plans of its contours and labels) and the parent only draws the pages, in one process, as -j 1
// draws them. A worker hands it back as bytes; what does not decode is no part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/report/draw/page.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/judged_survey.h"
#include "tools/report/options.h"
#include "tools/report/read/survey_grid.h"
#include "tools/report/write/statistics_output.h"

namespace halfcell::report {

struct SurveyPart {
  OverviewRow row;
  std::string base;  // where the survey's own outputs go, which the report's name may follow
  SurveyPage page;   // its footer and its grid are the report's to set: see PageOf
  SurveyGrid drawn;
  SurveyGrid cells;  // HTML only
  DoubtRule doubt;
  // HTML only: the indices in `cells` of the cells that a doubtful field or row made.
  std::vector<std::uint64_t> marked;
  SurveyAnalysis analysis;  // what the page's analysis points to
};

// Throws as MakePage does. The survey's grids are moved into the part.
SurveyPart PartOf(Survey&& v, const Options& o);

// The part's page with its cells, its analysis and `footer`; valid while the part lives.
SurveyPage PageOf(const SurveyPart& part, const PageFooter& footer);

std::string EncodePart(const SurveyPart& part);
std::optional<SurveyPart> DecodePart(std::string_view bytes);

// All that one survey's work hands back: its row of the table of --stats and --json, and its
// part where the report has one file for all.
struct SurveyOutcome {
  FileStatistics row;
  std::optional<SurveyPart> part;
};

std::string EncodeOutcome(const SurveyOutcome& outcome);
std::optional<SurveyOutcome> DecodeOutcome(std::string_view bytes);

}  // namespace halfcell::report
