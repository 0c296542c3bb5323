// The program's entry: put the terminal into raw mode, run the menu, and restore the terminal
// on every way out. Every run ends with exit status 0.
#include <new>

#include "platform/console.h"
#include "shell/console.h"
#include "shell/failure.h"
#include "shell/program.h"

int main() {
  halfcell::platform::TerminalSession session;
  try {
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
  halfcell::PresentScreen();
  return 0;
}
