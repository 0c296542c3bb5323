// What the terminal on standard output can do, for --show: its size (from the terminal, or
// COLUMNS and LINES where it tells none), its colours (NO_COLOR, TERM, COLORTERM) and whether
// the locale's characters are UTF-8. Never fails: what it cannot find keeps TerminalCaps's
// default.
#pragma once

#include "tools/report/draw/terminal_map.h"

namespace halfcell::report {

TerminalCaps DetectTerminal();

}  // namespace halfcell::report
