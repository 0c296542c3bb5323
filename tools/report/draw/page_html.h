// A report as one self-contained HTML file: a section per survey (after an overview where
// there are several) holding what its PDF page holds, in the same words and numbers, with a map
// to point at, zoom and switch. Nothing is loaded from outside the file: the plots are inline
// SVG images, the style and script are admitted by their digests in the page's
// Content-Security-Policy, and no text from a file or the command line reaches the page
// unescaped or inside its script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/page.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// Up to this many cells a map draws each cell as an element of its own, with its place and
// reading as attributes; a larger one is an image of page.grid's blocks, and the tooltip reads
// the survey's readings from an array in the page.
inline constexpr long kMostHtmlCells = 16384;

struct HtmlSurvey {
  SurveyPage page;
  const SurveyGrid* cells = nullptr;  // the survey's own grid, before any blocks
  DoubtRule doubt;                    // the readings that no class takes
  // The indices in `cells` of the cells that a doubtful field or row made, which no class
  // takes either; empty for a grid.
  std::vector<std::uint64_t> marked = {};
};

struct HtmlOverview {
  std::vector<OverviewRow> rows;
  std::string scale_text, thresholds_text;
};

// The whole file; `overview` is shown where there are several surveys.
std::string HtmlReport(const std::vector<HtmlSurvey>& surveys, const HtmlOverview& overview,
                       const std::string& tool);

// "#rrggbb".
std::string HtmlColour(Rgb c);

// The page's own style and script, as the policy admits them.
const std::string& HtmlStyle();
const std::string& HtmlScript();

}  // namespace halfcell::report
