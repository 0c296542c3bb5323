// What a report page of a survey shows, made from the judged survey and the options: the
// readings' plots, the scale, the thresholds and where they come from, and the contours.
#pragma once

#include <string>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/page.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/judged_survey.h"
#include "tools/report/options.h"

namespace halfcell::report {

// `o` is the run's options; what the survey's sidecar set for it alone is in v.options.
SurveyPage MakePage(const Survey& v, const Options& o, const PageFooter& footer);

// Whether the survey's page is followed by its interpretation page.
bool HasInterpretation(const Survey& v);

// The colour scale of a survey: --scale auto stretches it over the survey's readings.
ColourScale ScaleOf(const Options& o, const Statistics& s);

// "for CSE" or "set with --thresholds (electrode CSE)".
std::string ThresholdsOrigin(const Options& o);

// The overview's line on the electrode and its thresholds.
std::string OverviewThresholdsText(const Options& o);

}  // namespace halfcell::report
