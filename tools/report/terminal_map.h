// The map of --show as text for a terminal: two cells of the map per character with the upper
// half block (one per character where the terminal is not UTF-8), scaled to the terminal,
// then the colour legend and the class shares. Pure: the caller finds out what the terminal
// can do and writes the text.
#pragma once

#include <string>

#include "tools/report/statistics.h"
#include "tools/report/survey_grid.h"

namespace halfcell::report {

struct TerminalCaps {
  int columns = 80;
  int rows = 25;
  bool truecolor = false;  // 24-bit colour; otherwise the 256-colour palette
  bool utf8 = true;
};

// The xterm 256-colour index nearest to an RGB colour (the 6x6x6 cube or the grey ramp).
int NearestPaletteIndex(int r, int g, int b);

// How many map pixels across and down the map gets in the terminal.
struct TerminalMapSize {
  int width;
  int height;
};
TerminalMapSize FitTerminalMap(int nx, int ny, const TerminalCaps& caps);

// `name` must already be printable. Every line ends with the attributes reset and a line end;
// no line is wider than the terminal, and the whole fits in caps.rows - 1 lines so that the
// shell's prompt after it leaves the map's first line on the screen.
std::string RenderTerminalMap(const std::string& name, const SurveyGrid& grid,
                              const Statistics& statistics, Thresholds thresholds,
                              const std::string& thresholds_origin, const TerminalCaps& caps);

}  // namespace halfcell::report
