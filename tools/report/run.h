// One run of halfcell-report over its FILEs: the outputs are checked against the inputs, each
// FILE is loaded (a survey converted first), its warnings said, and then it is written into
// the report, printed as statistics or drawn in the terminal. A file that fails gets one line
// on standard error and the others are still done.
#pragma once

#include <string>

#include "tools/report/options.h"

namespace halfcell::report {

// The exit status: 0 when every file was done, 1 when any failed (or, with --strict, had a
// warning), 2 when an output would be one of the inputs. `tool` is the name and version for
// the page's footer.
int RunReport(const Options& options, const std::string& tool);

}  // namespace halfcell::report
