// The report of a failure that nobody handles, on the console: halfcell wires it in as the
// answer to such failures (WireFatalErrorReport), and it ends the run.
#pragma once

#include "ground/errors.h"

namespace halfcell {

// Message and location on the screen, files discarded (DiscardAllFiles), "Hit any key to return to
// system" on a terminal, then the end of the run.
[[noreturn]] void FatalErrorReport(const Failure& failure);

// The end of a fatal report after its report line: files discarded, "Hit any key to return
// to system" on a terminal, then the end of the run with `exit_status`. The break key of the
// line input ends here too; it is the user's choice, not a failure, so its status is 0.
[[noreturn]] void FinishFatalReport(int exit_status);

}  // namespace halfcell
