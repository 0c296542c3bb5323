// halfcell convert: each survey named on the command line converted exactly as option 2 does
// (its backup, then the same conversion), without the full screen. One line per file on
// standard error, or one JSON object per file on standard output; a failure names the file,
// the error, the step and, where one field caused it, the survey's line. Several files are
// converted at once by worker processes, since the conversion works on program-wide records;
// two files with the same outputs never run at the same time, and the later one wins as it
// would one after the other. Exit status 0 when every file was converted, 1 when any failed,
// 2 for a usage error.
#pragma once

#include <string>
#include <vector>

namespace halfcell {

int RunConvertCommand(const std::vector<std::string>& arguments);

// The line of a survey (from 1) whose field makes the value rule fail (overflow or type
// mismatch), or 0 when none does.
long FailingFieldLine(const std::string& survey_name);

}  // namespace halfcell
