// The program's entry: answer --help and --version without touching the terminal; run a
// command (convert, receive, ports) without the full screen; or put the terminal into raw
// mode, wire the fatal report in as the answer to failures that no handler takes, run the
// menu, and restore the terminal on every way out. A run that a signal from outside ends
// discards its outputs in progress and ends by that same signal. The exit status says whether
// the run ended with a failure report (1) or not (0).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/menu.h"
#include "app/ports_command.h"
#include "devices/serial.h"
#include "devices/terminal_console.h"
#include "devices/terminal_session.h"
#include "ground/failure.h"
#include "shell/console_operations.h"
#include "shell/fatal_report.h"

namespace {

void MapPorts(const std::string& com1, const std::string& com2) {
  if (!com1.empty()) halfcell::platform::MapSerialPort(1, com1);
  if (!com2.empty()) halfcell::platform::MapSerialPort(2, com2);
}

int RunProgram() {
  try {
    halfcell::AwaitRoomyConsole();
    halfcell::RunMainMenu();
  } catch (const halfcell::ProgramExit& exit) {
    return exit.status;
  } catch (const halfcell::Failure& failure) {
    try {
      halfcell::FatalErrorReport(failure);
    } catch (const halfcell::ProgramExit& exit) {
      return exit.status;
    }
  } catch (const std::bad_alloc&) {
    try {
      halfcell::FatalErrorReport({halfcell::err::kOutOfMemory, halfcell::CurrentStep()});
    } catch (const halfcell::ProgramExit& exit) {
      return exit.status;
    }
  }
  return halfcell::kFailedRunStatus;  // the report always ends the run; never reached
}

int RunMenu() {
  halfcell::platform::TerminalSession session;
  halfcell::WireFatalErrorReport(halfcell::FatalErrorReport);
  int status = 0;
  try {
    status = RunProgram();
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
  return status;
}

// No fatal report is wired: a command answers its failures itself, one line each.
int RunCommand(halfcell::CommandRoutine command, const std::vector<std::string>& arguments) {
  halfcell::platform::SignalSession signals;
  halfcell::HeadlessRun headless;
  int status = 0;
  try {
    status = command(arguments);
  } catch (const halfcell::platform::EndingSignal&) {
    halfcell::DiscardAllFiles();
  }
  std::fflush(stdout);
  if (const int signal_number = halfcell::platform::EndingSignalNumber()) {
    halfcell::platform::EndBySignal(signal_number);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const halfcell::CommandLineAnswer answer =
      halfcell::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                [](const std::string& com1, const std::string& com2) {
                                  MapPorts(com1, com2);
                                  return halfcell::PortMappingText();
                                });
  using Action = halfcell::CommandLineAnswer::Action;
  if (answer.action == Action::kPrintAndExit) {
    std::fputs(answer.output.c_str(), stdout);
    std::fputs(answer.error.c_str(), stderr);
    return std::fflush(stdout) == 0 ? answer.exit_status : 1;
  }
  MapPorts(answer.com1, answer.com2);
  if (answer.action == Action::kRunCommand) {
    return RunCommand(answer.command, answer.command_arguments);
  }
  return RunMenu();
}
