// The program's command line. With no argument the menu runs; --help and --version are
// answered without touching the terminal; anything else is a usage error (exit status 2).
// Pure: the arguments go in, what to do and what to print come out.
#pragma once

#include <string>
#include <vector>

namespace halfcell {

struct CommandLineAnswer {
  enum class Action { kRunMenu, kPrintAndExit, kSplit };
  Action action = Action::kRunMenu;
  std::string output;  // for standard output
  std::string error;   // one line for standard error
  int exit_status = 0;
  std::string capture{};  // kSplit: the capture to split
};

CommandLineAnswer ReadCommandLine(const std::vector<std::string>& arguments);

}  // namespace halfcell
