// One run of halfcell-report over its FILEs: each is loaded (a survey converted first), and
// then written into the report, printed as statistics or drawn in the terminal. A file that
// fails gets one line on standard error and the others are still done.
#pragma once

#include "tools/report/options.h"

namespace halfcell::report {

// The exit status: 0 when every file was done, 1 when any failed.
int RunReport(const Options& options);

}  // namespace halfcell::report
