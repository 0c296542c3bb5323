// Turns a FILE argument into a survey grid: a .raw is converted first by the program's own
// conversion, then the .grd beside it is read; anything else is read as a grid. Names are
// matched without regard to letter case. A failure throws ReportError with the one-line
// reason that standard error shows.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "tools/report/read/report_error.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

struct LoadedSurvey {
  std::string grid_path;  // the .grd read, as found on disk
  std::string base;       // grid_path without its extension: where the outputs go
  std::time_t date = 0;   // modification time of the grid, or of the survey for a .raw
  SurveyGrid grid;
};

// The name on disk that matches `path` without regard to the case of its last part, or
// `path` itself when none does.
std::string FindAnyCase(const std::string& path);

bool IsSurveyName(const std::string& path);  // ends in .raw, any case

// Where the outputs of FILE go: its name on disk without the extension.
std::string OutputBase(const std::string& file);

// `progress` receives the conversion's status lines. A survey is converted in the directory's
// turn (outputs_in_place.h), waiting for a split there. An ending signal during the conversion
// unwinds it and comes out as platform::EndingSignal.
LoadedSurvey LoadSurvey(const std::string& file,
                        const std::function<void(const std::string&)>& progress);

// "2026-12-23 14:05" in local time.
std::string DateText(std::time_t date);

}  // namespace halfcell::report
