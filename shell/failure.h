// Who answers a failure. The program has at most one error handler: none from the start
// (a failure ends the run through FatalErrorReport), and from the first port selection on
// the reception handler, which may retry the failed operation, restart the reception or end
// the run. HandleFailure is the one place where that choice is made; call sites only wrap
// their platform operations in Perform so that a retry repeats exactly the failed operation.
#pragma once

#include "shell/errors.h"

namespace halfcell {

// Thrown by EndProgram and caught only by main: every way out of the program unwinds to it.
struct ProgramExit {};

// Thrown by the reception handler to abandon all running work and begin port selection again;
// caught only by the reception loop.
struct ReceptionRestart {};

// The reception handler returns to have the failed operation retried; otherwise it throws
// ReceptionRestart or ProgramExit.
using ReceptionHandlerRoutine = void (*)(const Failure&);

// Arms the reception handler for the rest of the run. Arming again changes nothing.
void ArmReceptionErrorHandler(ReceptionHandlerRoutine routine);
bool ReceptionErrorHandlerArmed();
bool ErrorHandlerRunning();

// Returns only when the failed operation is to be retried. A failure with no handler armed,
// or one that happens while the handler itself runs, enters FatalErrorReport.
void HandleFailure(const Failure& failure);

// For a failure that reached the top of a flow, where nothing is left to retry.
[[noreturn]] void HandleUnrecoverable(const Failure& failure);

// Runs `op`; a Failure it throws is handed to the active handler, and `op` runs again from its
// start for as long as the handler asks for a retry.
template <class Op>
decltype(auto) Perform(Op&& op) {
  for (;;) {
    try {
      return op();
    } catch (const Failure& failure) {
      HandleFailure(failure);
    }
  }
}

// The program's open files (survey and grid files, the capture file, the serial port).
// Each registers itself while open, so that "close all files" reaches every one of them.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Closes and writes out what is buffered; may fail like any write.
  virtual void CloseFile() = 0;
  // Closes without writing anything further; never fails.
  virtual void AbandonFile() = 0;
};
void RegisterOpenFile(OpenFile* file);
void ForgetOpenFile(OpenFile* file);
// Closes every open file; a failing close is raised after the others are closed.
void CloseAllFiles();
// Closes every open file and ignores failures (used on the way out).
void CloseAllFilesQuietly();

// The normal end: closes every file, leaves screen and cursor as they are, exit status 0.
[[noreturn]] void EndProgram();

// The report of a failure that nobody handles: message and location on the screen, files
// closed, "Hit any key to return to system" on a terminal, then the end of the run.
[[noreturn]] void FatalErrorReport(const Failure& failure);

// The end of a fatal report after its report line: files closed, "Hit any key to return to
// system" on a terminal, then the end of the run. The break key of the line input ends here.
[[noreturn]] void FinishFatalReport();

// Restores the unarmed state; for tests that run several flows in one process.
void ResetErrorHandlingForTest();

}  // namespace halfcell
