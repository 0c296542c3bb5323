// Who answers a failure. The program has at most one error handler: none from the start, and
// from the first port selection on the reception handler, which may retry the failed
// operation, restart the reception or end the run. A failure that no armed handler takes is
// answered by what the program wired in: halfcell wires the fatal report (shell/fatal_report.h),
// while a program that wires nothing, such as the report tool, gets the Failure back, thrown
// on to whoever called the core. HandleFailure is the one place where that choice is made;
// call sites only wrap their platform operations in Perform so that a retry repeats exactly
// the failed operation. Nothing here touches the console, so the conversion core links
// without the terminal.
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

#include "ground/errors.h"

namespace halfcell {
namespace platform {
class FileService;
class OutputGroup;
class SerialPort;
}  // namespace platform

// Thrown by EndProgram and caught only by main: every way out of the program unwinds to it.
// A run that ended with a failure report carries status 1, so that a script can tell.
struct ProgramExit {
  int status = 0;
};
inline constexpr int kFailedRunStatus = 1;

// The error handler returns to have the failed operation retried; otherwise it throws, and
// what it throws (ProgramExit, or a restart of its own flow) goes on to that flow's caller.
using ErrorHandlerRoutine = void (*)(const Failure&);

// Arms the error handler for the rest of the run (halfcell: the reception's, from the first
// port selection on). Arming again changes nothing.
void ArmErrorHandler(ErrorHandlerRoutine routine);

// The answer to a failure that no armed handler takes; it does not return.
using FatalReportRoutine = void (*)(const Failure&);

// Wires the answer for the rest of the run (halfcell: FatalErrorReport). nullptr, the state at
// program start, has such a failure thrown on to the caller as it is.
void WireFatalErrorReport(FatalReportRoutine routine);

// Returns only when the failed operation is to be retried. A failure with no handler armed,
// or one that happens while the handler itself runs, enters the wired fatal report, or is
// thrown on to the caller when none is wired.
void HandleFailure(const Failure& failure);

// For a failure that reached the top of a flow, where nothing is left to retry: the handler
// sees it, then the fatal report (or the caller) takes it.
[[noreturn]] void HandleUnrecoverable(const Failure& failure);

// The services whose member functions are single platform operations: only such a call is
// repeated by a retry, so that a retry never does twice what succeeded the first time.
template <class Service>
concept PlatformService = std::is_same_v<Service, platform::FileService> ||
    std::is_same_v<Service, platform::SerialPort> || std::is_same_v<Service, platform::OutputGroup>;

// One try at one platform operation: its result, or nothing when it failed and the handler
// asked for a retry, so that a caller whose state the handler may have changed looks before
// it tries again.
template <PlatformService Service, class Result, class... Params, class... Args>
std::optional<Result> TryOnce(Result (Service::*operation)(Params...), Service& service,
                              Args&&... args) {
  try {
    return (service.*operation)(args...);
  } catch (const Failure& failure) {
    HandleFailure(failure);
  }
  return std::nullopt;
}

// Runs `service.*operation(args...)`; a Failure it raises is handed to the active handler,
// and the same operation with the same arguments runs again for as long as the handler asks
// for a retry. It takes one operation, never a body of several: what a retry repeats is
// exactly the operation that failed.
template <PlatformService Service, class Result, class... Params, class... Args>
Result Perform(Result (Service::*operation)(Params...), Service& service, Args&&... args) {
  for (;;) {
    try {
      return (service.*operation)(args...);
    } catch (const Failure& failure) {
      HandleFailure(failure);
    }
  }
}

// The program's open files (survey and grid files, the capture file, the work file, the
// serial port). Each registers itself while open, so that "close all files" reaches every one
// of them. An output that replaces an older file is put in place only by a normal close; every
// other way of letting go of it removes what was written and leaves the older file whole.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Closes and writes out what is buffered, putting an output in place; may fail like any
  // write. A grid work file is removed: it is of no use once its conversion is over.
  virtual void CloseFile() = 0;
  // Closes without writing anything further; never fails. An output that was to replace a
  // file is removed, the work file too; the capture file keeps what reached the disk.
  virtual void AbandonFile() = 0;
  // The same for a run that is ending abnormally, except that the capture file also gets what
  // is still buffered: what arrived is all that is left of the transmission. Never fails.
  virtual void DiscardFile() { AbandonFile(); }
};
void RegisterOpenFile(OpenFile* file);
void ForgetOpenFile(OpenFile* file);
// Closes every open file; a failing close is raised after the others are closed, and the file
// whose close failed is abandoned.
void CloseAllFiles();
// Closes every open file and ignores failures (the normal end of a run).
void CloseAllFilesQuietly();
// The run is ending abnormally (a failure report, a restart of the reception, a signal): every
// output in progress is discarded, the older file of its name staying as it was, the work
// file is removed, the capture file in progress is written out and kept, the rest is closed.
// Never fails. It is no signal handler: call it from the main flow once a signal is seen.
void DiscardAllFiles();

// The end of a run: closes every file, leaves screen and cursor as they are. The exit status
// is 0 unless the run ends on a failure it has reported (kFailedRunStatus).
[[noreturn]] void EndProgram(int exit_status = 0);

// The failures' part of the run state: the active handler, the files registered as open and
// the step that is running. It lives here, beside the core, because the core's failures reach
// it without the rest of the program; the run's one reset (ResetRunState in
// reception/run_state.h) puts it back. The wired fatal report is no record of the run but the
// program's wiring, and stays.
struct FailureRecords {
  ErrorHandlerRoutine active_handler = nullptr;
  // Set while the handler runs: a failure inside it is not handed back to it.
  bool handler_running = false;
  std::vector<OpenFile*> open_files;
  // The innermost StepScope's name (ground/errors.h), which a Failure is stamped with; "Main"
  // while none lives.
  const char* current_step = "Main";
};
FailureRecords& Failures();

}  // namespace halfcell
