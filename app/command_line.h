// The program's command line. With no argument (or only --com1/--com2) the menu runs;
// --help (or -h) and --version are answered without touching the terminal; a command word (convert,
// receive, ports) runs that command without the full screen; anything else is a usage error
// (exit status 2). Pure: the arguments go in, what to do and what to print come out. The
// commands are one table, so that a new one is one row.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Every argument and name that the commands echo goes through Printable.
#include "ground/printable.h"

namespace halfcell {

// A command without the full screen: takes the arguments after its word, gives the exit
// status.
using CommandRoutine = int (*)(const std::vector<std::string>& arguments);

struct CommandLineAnswer {
  enum class Action { kRunMenu, kPrintAndExit, kRunCommand };
  Action action = Action::kRunMenu;
  std::string output;  // for standard output
  std::string error;   // one line for standard error
  int exit_status = 0;
  CommandRoutine command = nullptr;
  std::vector<std::string> command_arguments;
  // --com1 and --com2 as given ("" when absent).
  std::string com1;
  std::string com2;
};

// The help text shows the devices the ports map to once --com1 and --com2 (given here, ""
// when absent) are applied; the caller says what that mapping is, so that this stays pure.
using MappingText = std::function<std::string(const std::string& com1, const std::string& com2)>;

CommandLineAnswer ReadCommandLine(const std::vector<std::string>& arguments,
                                  const MappingText& mapping = {});

inline constexpr char kUsageLine[] =
    "usage: halfcell [--com1 DEVICE] [--com2 DEVICE] [convert|receive|ports|split ...] "
    "| --help | --version";

}  // namespace halfcell
