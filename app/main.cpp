// The program's entry: answer --help and --version without touching the terminal, or put the
// terminal into raw mode, wire the fatal report in as the answer to failures that no handler
// takes, run the menu, and restore the terminal on every way out. A run that a signal from
// outside ends discards its outputs in progress and ends by that same signal.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/menu.h"
#include "platform/terminal_console.h"
#include "platform/terminal_session.h"
#include "shell/console_operations.h"
#include "shell/failure.h"
#include "shell/fatal_report.h"
#include "survey/split_command.h"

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

int main(int argc, char** argv) {
  const halfcell::CommandLineAnswer answer =
      halfcell::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (answer.action == halfcell::CommandLineAnswer::Action::kPrintAndExit) {
    std::fputs(answer.output.c_str(), stdout);
    std::fputs(answer.error.c_str(), stderr);
    return std::fflush(stdout) == 0 ? answer.exit_status : 1;
  }

  if (answer.action == halfcell::CommandLineAnswer::Action::kSplit) {
    return halfcell::RunSplitCommand(answer.capture, [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    });
  }

  halfcell::platform::TerminalSession session;
  halfcell::WireFatalErrorReport(halfcell::FatalErrorReport);
  try {
    RunProgram();
  } catch (const halfcell::platform::EndingSignal&) {
    // Outputs that were open as the run unwound have discarded themselves already; this
    // takes what is still open, the capture in progress (kept) and the serial port.
    halfcell::DiscardAllFiles();
  }
  halfcell::PresentScreen();
  // Also a signal that came after the last point where the program could act on it.
  if (const int signal_number = halfcell::platform::EndingSignalNumber()) {
    halfcell::platform::EndBySignal(signal_number);
  }
  return 0;
}
