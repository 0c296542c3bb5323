// The program's entry: answer --help and --version without touching the terminal, or put the
// terminal into raw mode, wire the fatal report in as the answer to failures that no handler
// takes, run the menu, and restore the terminal on every way out.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/menu.h"
#include "platform/console.h"
#include "shell/console.h"
#include "shell/failure.h"
#include "shell/fatal_report.h"

int main(int argc, char** argv) {
  const halfcell::CommandLineAnswer answer =
      halfcell::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (answer.action == halfcell::CommandLineAnswer::Action::kPrintAndExit) {
    std::fputs(answer.output.c_str(), stdout);
    std::fputs(answer.error.c_str(), stderr);
    return std::fflush(stdout) == 0 ? answer.exit_status : 1;
  }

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
