// One conversion of a survey file <base>.raw: its tokens, the grid's size and value range,
// the grid work file <base>, then the DSAA grid <base>.grd and the XYZ file <base>.dat.
#pragma once

#include <string>

namespace halfcell {

// Ends the program when ConvertOnlyFlag is 1; otherwise returns to the caller.
void ConvertSurvey(const std::string& base);

// Reads the grid work file <base> back, writes <base>.grd and <base>.dat, deletes <base>.
void WriteGridFiles(const std::string& base);

}  // namespace halfcell
