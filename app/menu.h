// The frame of every run of halfcell: the title and menu, and the dispatch to reception
// (option 1) or to the conversion of an existing survey file (option 2).
#pragma once

namespace halfcell {

// Shows the title and the menu once and runs the chosen option; never returns (every way out
// ends in EndProgram, FatalErrorReport or the break key).
[[noreturn]] void RunMainMenu();

}  // namespace halfcell
