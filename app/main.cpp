// The program's entry: put the terminal into raw mode, run the menu, and restore the terminal
// on every way out. Every run ends with exit status 0, except one ended by a signal from
// outside, which ends by that signal once the outputs in progress are discarded.
#include <new>

#include "platform/console.h"
#include "platform/terminal_signals.h"
#include "shell/console.h"
#include "shell/failure.h"
#include "shell/program.h"

namespace {

void RunProgram() {
  try {
    halfcell::AwaitRoomyConsole();
    halfcell::RunMainMenu();
  } catch (const halfcell::ProgramExit&) {
  } catch (const halfcell::Failure& failure) {
    try {
      halfcell::FatalErrorReport(failure);
    } catch (const halfcell::ProgramExit&) {
    }
  } catch (const std::bad_alloc&) {
    try {
      halfcell::FatalErrorReport({halfcell::err::kOutOfMemory, halfcell::CurrentStep()});
    } catch (const halfcell::ProgramExit&) {
    }
  }
}

}  // namespace

int main() {
  halfcell::platform::TerminalSession session;
  try {
    RunProgram();
  } catch (const halfcell::platform::EndingSignal&) {
    // Outputs written as the run unwound have discarded themselves, and a capture in progress
    // was kept on the way here; what is left open (the serial port) is closed.
    halfcell::CloseAllFilesQuietly();
  }
  halfcell::PresentScreen();
  // Also a signal that came after the last point where the program could act.
  if (const int signal_number = halfcell::platform::EndingSignalNumber()) {
    halfcell::platform::EndBySignal(signal_number);
  }
  return 0;
}
