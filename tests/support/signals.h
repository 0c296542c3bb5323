// Signals sent into the test process for real, so that a test meets a signal exactly as the
// run does: through the program's own handlers, the self-pipe and the notes they leave. The
// handlers are those of a session on a terminal (SIGCONT and SIGWINCH are handled only there);
// they stay installed for the rest of the test program, whose one trace on the output is the
// sequence that shows the cursor again at exit. The run's one reset (ResetRunState) forgets
// what was noted.
#pragma once

namespace halfcell::test_support {

// Installs the handlers the first time, then raises `signal_number` and returns once its
// handler has run.
void RaiseSignal(int signal_number);

}  // namespace halfcell::test_support
