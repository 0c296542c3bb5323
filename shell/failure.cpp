/*
 * Routes a failure to the armed reception handler or, without one, to the wired report, and holds
 * the list of open files that the ending routines empty from the newest entry back. Both halves
 * work on state shared by the whole process, so arming and registering must come before the
 * failure or close that relies on them.
 */
#include "shell/failure.h"

#include <algorithm>
#include <string>
#include <vector>

namespace halfcell {
namespace {

ReceptionHandlerRoutine reception_handler = nullptr;
bool handler_running = false;
std::vector<OpenFile*> open_files;
FatalReportRoutine fatal_report = nullptr;

[[noreturn]] void AnswerUnhandled(const Failure& failure) {
  if (fatal_report != nullptr) fatal_report(failure);
  // Nothing wired: the caller of the core answers it.
  throw failure;
}

}  // namespace

void WireFatalErrorReport(FatalReportRoutine routine) { fatal_report = routine; }

void ArmReceptionErrorHandler(ReceptionHandlerRoutine routine) {
  if (reception_handler == nullptr) reception_handler = routine;
}

void HandleFailure(const Failure& failure) {
  // A failure raised while the handler runs goes to the report instead of re-entering the handler,
  // which could otherwise recurse without end.
  if (reception_handler == nullptr || handler_running) AnswerUnhandled(failure);
  handler_running = true;
  try {
    reception_handler(failure);
  } catch (...) {
    // The handler may leave by throwing; a mark left set would send every later failure past it.
    handler_running = false;
    throw;
  }
  handler_running = false;
}

void HandleUnrecoverable(const Failure& failure) {
  HandleFailure(failure);
  // Only a drive that is not ready asks for a retry, and that comes from a platform operation
  // inside Perform; reaching here means there is nothing left to repeat.
  AnswerUnhandled(failure);
}

void RegisterOpenFile(OpenFile* file) { open_files.push_back(file); }

void ForgetOpenFile(OpenFile* file) {
  // Forgetting a file that is not listed changes nothing.
  open_files.erase(std::remove(open_files.begin(), open_files.end(), file), open_files.end());
}

void CloseAllFiles() {
  bool failed = false;
  Failure first{0, nullptr};
  while (!open_files.empty()) {
    OpenFile* file = open_files.back();
    // Taken off before closing, so a failing close cannot make the loop meet the same file again.
    open_files.pop_back();
    try {
      file->CloseFile();
    } catch (const Failure& failure) {
      file->AbandonFile();
      // If C, B and A close in that order and C and A fail, C's failure is thrown, after A is
      // abandoned.
      if (!failed) first = failure;
      failed = true;
    }
  }
  if (failed) throw first;
}

void CloseAllFilesQuietly() {
  while (!open_files.empty()) {
    OpenFile* file = open_files.back();
    open_files.pop_back();
    try {
      file->CloseFile();
    } catch (const Failure&) {
      file->AbandonFile();
    }
  }
}

void DiscardAllFiles() {
  while (!open_files.empty()) {
    OpenFile* file = open_files.back();
    open_files.pop_back();
    file->DiscardFile();
  }
}

void EndProgram(int exit_status) {
  CloseAllFilesQuietly();
  throw ProgramExit{exit_status};
}

void ResetErrorHandlingForTest() {
  reception_handler = nullptr;
  handler_running = false;
  // Entries are dropped without being closed; the wired report stays.
  open_files.clear();
}

}  // namespace halfcell
