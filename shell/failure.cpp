#include "shell/failure.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "shell/console.h"

namespace halfcell {
namespace {

ReceptionHandlerRoutine reception_handler = nullptr;
bool handler_running = false;
std::vector<OpenFile*> open_files;
// Long enough for keys already on their way to arrive, so that they are discarded and the
// wait takes a key typed after the report was seen.
constexpr int kReportDelayMs = 200;

}  // namespace

void ArmReceptionErrorHandler(ReceptionHandlerRoutine routine) {
  if (reception_handler == nullptr) reception_handler = routine;
}

bool ReceptionErrorHandlerArmed() { return reception_handler != nullptr; }
bool ErrorHandlerRunning() { return handler_running; }

void HandleFailure(const Failure& failure) {
  if (reception_handler == nullptr || handler_running) FatalErrorReport(failure);
  handler_running = true;
  try {
    reception_handler(failure);
  } catch (...) {
    handler_running = false;
    throw;
  }
  handler_running = false;
}

void HandleUnrecoverable(const Failure& failure) {
  HandleFailure(failure);
  // Only a drive that is not ready asks for a retry, and that comes from a platform operation
  // inside Perform; reaching here means there is nothing left to repeat.
  FatalErrorReport(failure);
}

void RegisterOpenFile(OpenFile* file) { open_files.push_back(file); }

void ForgetOpenFile(OpenFile* file) {
  open_files.erase(std::remove(open_files.begin(), open_files.end(), file), open_files.end());
}

void CloseAllFiles() {
  bool failed = false;
  Failure first{0, nullptr};
  while (!open_files.empty()) {
    OpenFile* file = open_files.back();
    open_files.pop_back();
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

void EndProgram() {
  CloseAllFilesQuietly();
  throw ProgramExit{};
}

void FatalErrorReport(const Failure& failure) {
  ScreenLineEnd();
  std::string line(ErrorMessageText(failure.number));
  line += " in ";
  line += failure.where != nullptr ? failure.where : CurrentStep();
  WriteText(line, Ending::kLineEnd);
  FinishFatalReport();
}

void FinishFatalReport() {
  DiscardAllFiles();
  if (!ConsoleRedirected()) {
    ScreenLineEnd();
    WriteText("Hit any key to return to system", Ending::kNone);
    // The run is over: no service point will come, so a trapped key (F1, Esc) must be free
    // to end this wait like any other.
    for (int trap : {1, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) KeyTrapOff(trap);
    PresentScreen();
    platform::TheClock().SleepMs(kReportDelayMs);
    DiscardTypeahead();
    WaitForAnyKey();
    ScreenLineEnd();
  }
  throw ProgramExit{};
}

void ResetErrorHandlingForTest() {
  reception_handler = nullptr;
  handler_running = false;
  open_files.clear();
}

}  // namespace halfcell
