// The frame of every run: the program-wide flag, the title and menu, and the dispatch to
// reception (option 1) or to the conversion of an existing survey file (option 2).
#pragma once

namespace halfcell {

// 1 while option 2 converts an existing file: the conversion then ends the program.
extern int ConvertOnlyFlag;

// Shows the title and the menu once and runs the chosen option; never returns (every way out
// ends in EndProgram, FatalErrorReport or the break key).
[[noreturn]] void RunMainMenu();

}  // namespace halfcell
