/*
 * Holds the failure records and decides who answers a failure: the armed handler, whose return
 * means a retry, or else the wired report or the caller. The closing functions empty one shared
 * list of open files, newest first.
 */
#include "ground/failure.h"

#include <algorithm>
#include <string>
#include <vector>

namespace halfcell {
namespace {

FailureRecords failures;
FatalReportRoutine fatal_report = nullptr;

[[noreturn]] void AnswerUnhandled(const Failure& failure) {
  if (fatal_report != nullptr) fatal_report(failure);
  // Nothing wired: the caller of the core answers it.
  throw failure;
}

}  // namespace

FailureRecords& Failures() { return failures; }

void WireFatalErrorReport(FatalReportRoutine routine) { fatal_report = routine; }

void ArmErrorHandler(ErrorHandlerRoutine routine) {
  // The first routine armed stays until the records are reset.
  if (failures.active_handler == nullptr) failures.active_handler = routine;
}

void HandleFailure(const Failure& failure) {
  // AnswerUnhandled never returns, so past this line a handler is armed and not already running.
  if (failures.active_handler == nullptr || failures.handler_running) AnswerUnhandled(failure);
  failures.handler_running = true;
  try {
    failures.active_handler(failure);
  } catch (...) {
    // A handler may leave by throwing, as for a restart; with the flag still set, the next failure
    // would pass it by.
    failures.handler_running = false;
    throw;
  }
  failures.handler_running = false;
}

void HandleUnrecoverable(const Failure& failure) {
  HandleFailure(failure);
  // Only a drive that is not ready asks for a retry, and that comes from a platform operation
  // inside Perform; reaching here means there is nothing left to repeat.
  AnswerUnhandled(failure);
}

void RegisterOpenFile(OpenFile* file) { failures.open_files.push_back(file); }

void ForgetOpenFile(OpenFile* file) {
  // A file no longer listed is no error: nothing is erased.
  failures.open_files.erase(
      std::remove(failures.open_files.begin(), failures.open_files.end(), file),
      failures.open_files.end());
}

void CloseAllFiles() {
  bool failed = false;
  Failure first{0, nullptr};
  while (!failures.open_files.empty()) {
    OpenFile* file = failures.open_files.back();
    // Taken off the list before closing, so the loop moves on even when a close fails.
    failures.open_files.pop_back();
    try {
      file->CloseFile();
    } catch (const Failure& failure) {
      file->AbandonFile();
      // Of several failures the first one met is kept, which belongs to the latest registered of
      // the failing files.
      if (!failed) first = failure;
      failed = true;
    }
  }
  if (failed) throw first;
}

void CloseAllFilesQuietly() {
  while (!failures.open_files.empty()) {
    OpenFile* file = failures.open_files.back();
    failures.open_files.pop_back();
    try {
      file->CloseFile();
    } catch (const Failure&) {
      file->AbandonFile();
    }
  }
}

void DiscardAllFiles() {
  while (!failures.open_files.empty()) {
    OpenFile* file = failures.open_files.back();
    failures.open_files.pop_back();
    file->DiscardFile();
  }
}

void EndProgram(int exit_status) {
  CloseAllFilesQuietly();
  throw ProgramExit{exit_status};
}

}  // namespace halfcell
