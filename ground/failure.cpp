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

void ArmReceptionErrorHandler(ReceptionHandlerRoutine routine) {
  if (failures.ActiveHandler == nullptr) failures.ActiveHandler = routine;
}

void HandleFailure(const Failure& failure) {
  if (failures.ActiveHandler == nullptr || failures.HandlerRunning) AnswerUnhandled(failure);
  failures.HandlerRunning = true;
  try {
    failures.ActiveHandler(failure);
  } catch (...) {
    failures.HandlerRunning = false;
    throw;
  }
  failures.HandlerRunning = false;
}

void HandleUnrecoverable(const Failure& failure) {
  HandleFailure(failure);
  // Only a drive that is not ready asks for a retry, and that comes from a platform operation
  // inside Perform; reaching here means there is nothing left to repeat.
  AnswerUnhandled(failure);
}

void RegisterOpenFile(OpenFile* file) { failures.OpenFiles.push_back(file); }

void ForgetOpenFile(OpenFile* file) {
  failures.OpenFiles.erase(std::remove(failures.OpenFiles.begin(), failures.OpenFiles.end(), file),
                           failures.OpenFiles.end());
}

void CloseAllFiles() {
  bool failed = false;
  Failure first{0, nullptr};
  while (!failures.OpenFiles.empty()) {
    OpenFile* file = failures.OpenFiles.back();
    failures.OpenFiles.pop_back();
    try {
      file->CloseFile();
    } catch (const Failure& failure) {
      file->AbandonFile();
      if (!failed) first = failure;
      failed = true;
    }
  }
  if (failed) throw first;
}

void CloseAllFilesQuietly() {
  while (!failures.OpenFiles.empty()) {
    OpenFile* file = failures.OpenFiles.back();
    failures.OpenFiles.pop_back();
    try {
      file->CloseFile();
    } catch (const Failure&) {
      file->AbandonFile();
    }
  }
}

void DiscardAllFiles() {
  while (!failures.OpenFiles.empty()) {
    OpenFile* file = failures.OpenFiles.back();
    failures.OpenFiles.pop_back();
    file->DiscardFile();
  }
}

void EndProgram(int exit_status) {
  CloseAllFilesQuietly();
  throw ProgramExit{exit_status};
}

}  // namespace halfcell
