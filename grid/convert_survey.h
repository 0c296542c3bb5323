// halfcell's own entry to the conversion core (grid/convert.h): the progress lines go to the
// console, and a conversion started by menu option 2 ends the program.
#pragma once

#include <string>

namespace halfcell {

// 1 while option 2 converts an existing file: the conversion then ends the program.
extern int ConvertOnlyFlag;

// Ends the program when ConvertOnlyFlag is 1; otherwise returns to the caller.
// `survey` is the survey file's resolved name, when the caller has one (see ConvertSurveyFile).
void ConvertSurvey(const std::string& base, const std::string& survey = "");

}  // namespace halfcell
