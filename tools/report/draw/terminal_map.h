// The map of --show as text for a terminal, scaled to it, then its legend and the class
// counts. A terminal cell shows the most negative reading of the survey cells it covers, so
// that an active spot never disappears in the scaling. What is drawn follows what the output
// is: no escape codes at all for a pipe, NO_COLOR or TERM=dumb (one character per class
// instead), class colours on a 16-colour terminal, the scale in the 256-colour palette with
// its order kept, or in 24-bit colour where the terminal says it has it. Pure: the caller
// finds out what the terminal can do (DetectTerminal) and writes the text.
#pragma once

#include <functional>
#include <string>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

enum class TerminalColour { kNone, k16, k256, kTrue };

struct TerminalCaps {
  int columns = 80;
  int rows = 25;
  TerminalColour colour = TerminalColour::kTrue;
  bool utf8 = true;
};

// What the environment says: `is_terminal` for standard output, and the values of NO_COLOR,
// TERM and COLORTERM (nullptr when unset).
TerminalColour ColourOfTerminal(bool is_terminal, const char* no_color, const char* term,
                                const char* colorterm);

// The xterm 256-colour index nearest to an RGB colour (the 6x6x6 cube or the grey ramp).
int NearestPaletteIndex(int r, int g, int b);
// The RGB colour of a palette index from 16 up.
Rgb PaletteColour(int index);
// The palette index for t from 0 (the scale's low end) to 1: the lightness of what it gives
// never falls as t rises, so the palette keeps the scale's order.
int OrderedPaletteIndex(double t);

// One character per class, for output without colour.
char ClassCharacter(CorrosionClass c);
inline constexpr char kMissingCharacter = 'x';
// A reading that no class takes, where the map shows classes.
inline constexpr char kNotClassifiedCharacter = '?';

// How many map pixels across and down the map gets in the terminal.
struct TerminalMapSize {
  int width;
  int height;
};
TerminalMapSize FitTerminalMap(int nx, int ny, const TerminalCaps& caps);

// `name` must already be printable. Every line ends with the attributes reset (where there
// are attributes at all) and a line end; no line is wider than the terminal, and the whole
// fits in caps.rows - 1 lines so that the shell's prompt after it leaves the map's first line
// on the screen.
// `classified` (column, row) tells a reading that a class takes; where the map shows classes
// (characters or 16 colours) the others show as not classified. Without it every reading is.
std::string RenderTerminalMap(const std::string& name, const SurveyGrid& grid,
                              const Statistics& statistics, Thresholds thresholds,
                              const std::string& thresholds_origin, const ColourScale& scale,
                              const TerminalCaps& caps,
                              const std::function<bool(int, int)>& classified = {});

}  // namespace halfcell::report
