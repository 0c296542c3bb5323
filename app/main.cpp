// The program's entry: put the terminal into raw mode, wire the fatal report in as the answer
// to failures that no handler takes, run the menu, and restore the terminal on every way out.
// Every run ends with exit status 0.
#include <new>

#include "app/menu.h"
#include "platform/console.h"
#include "shell/console.h"
#include "shell/failure.h"
#include "shell/fatal_report.h"

int main() {
  halfcell::platform::TerminalSession session;
  halfcell::WireFatalErrorReport(halfcell::FatalErrorReport);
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
