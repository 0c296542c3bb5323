// The terminal map of --show, as the text it writes.
#include "tools/report/draw/terminal_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <sstream>

#include "tools/report/draw/colour_scale.h"

namespace halfcell::report {
namespace {

constexpr Thresholds kCse = {-200, -350};

// Cells are stored row by row, so the reading at (column, row) ends up at index row * nx + column.
// The callback is a plain function pointer, which rules out lambdas with captures.
SurveyGrid Grid(int nx, int ny, double (*value)(int, int)) {
  SurveyGrid g{nx, ny, {}};
  for (int row = 0; row < ny; ++row) {
    for (int column = 0; column < nx; ++column) g.cells.push_back(value(column, row));
  }
  return g;
}

std::string Render(const SurveyGrid& g, const TerminalCaps& caps,
                   const ColourScale& scale = ColourScale(-400, -100)) {
  const Statistics s = Summarize(g.Readings(), g.Missing(), kCse);
  return RenderTerminalMap("survey.grd", g, s, kCse, "for CSE", scale, caps);
}

constexpr auto kTrue = TerminalColour::kTrue;
constexpr auto k256 = TerminalColour::k256;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the terminal shows of a line: its code points less the colour sequences.
int VisibleWidth(const std::string& line) {
  const std::string plain = std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
  int width = 0;
  // UTF-8 continuation bytes have the bits 10xxxxxx and are skipped, so the three bytes E2 96 80
  // of the upper half block count as one column.
  for (unsigned char c : plain) width += (c & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// Code 38 sets the foreground and 48 the background; the colour 253, 231, 37 in the foreground
// gives ESC[38;2;253;231;37m.
std::string TrueColour(bool background, Rgb c) {
  return std::string("\x1b[") + (background ? "48" : "38") + ";2;" + std::to_string(c.r) + ";" +
         std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
}

TEST(TerminalMap, A127By127GridFitsAnd80By25TerminalWithItsLegend) {
  const SurveyGrid g = Grid(127, 127, [](int c, int r) { return -400.0 + c + r; });
  for (bool utf8 : {true, false}) {
    const std::string text = Render(g, {80, 25, kTrue, utf8});
    const auto lines = Lines(text);
    // One line is left for the prompt, so the title stays on the screen.
    EXPECT_LE(lines.size(), 24u);
    EXPECT_GE(lines.size(), 20u) << "the map should use the height it has";
    for (const auto& line : lines) EXPECT_LE(VisibleWidth(line), 80) << line;
    EXPECT_NE(lines.front().find("127 x 127 cells, 16129 readings, 0 missing"), std::string::npos);
    EXPECT_NE(text.find("uncertain"), std::string::npos);
    EXPECT_NE(text.find("missing"), std::string::npos);
    // The class leaves out the line feed (0a) and ESC (1b), the two control bytes a coloured map
    // needs; a tab or a carriage return fails the test.
    const std::regex controls("[\x01-\x09\x0b-\x1a\x1c-\x1f\x7f]");
    EXPECT_FALSE(std::regex_search(text, controls));
    if (!utf8) {
      for (unsigned char c : text) ASSERT_LT(c, 0x80) << "an ASCII terminal gets ASCII only";
    }
  }
  // The size is in half-block pixels, two to a line: a height of 40 takes 20 lines and leaves room
  // in the 24 for the title and the legend. A square grid stays square.
  const TerminalMapSize size = FitTerminalMap(127, 127, {80, 25, kTrue, true});
  EXPECT_EQ(size.height, 40);
  EXPECT_EQ(size.width, 40);
}

TEST(TerminalMap, HalfBlocksCarryTheColoursOfTheirTwoCellsAndMissingIsGrey) {
  // Two columns, two rows: the top row low and missing, the bottom row high.
  SurveyGrid g{2, 2, {-400, std::nan(""), -100, -100}};
  const ColourScale scale(-400, -100);
  const std::string text = Render(g, {4, 7, kTrue, true});
  const auto lines = Lines(text);
  ASSERT_GE(lines.size(), 3u);
  // 4 columns, 2 lines for the map: each cell is 2x2 pixels, so one map line is one cell row.
  const std::string& top = lines[1];
  // A half block shows the foreground in its upper half and the background in its lower one. The
  // cell covers both pixels of the line, so the same colour is set twice; position 0 means that
  // nothing precedes it.
  EXPECT_EQ(
      top.find(TrueColour(false, scale.At(-400)) + TrueColour(true, scale.At(-400)) + "\u2580"), 0u)
      << top;
  EXPECT_NE(top.find(TrueColour(false, kMissingColour) + TrueColour(true, kMissingColour)),
            std::string::npos);
  EXPECT_EQ(lines[2].find(TrueColour(false, scale.At(-100))), 0u) << lines[2];
}

TEST(TerminalMap, Without24BitColourThePaletteIsUsed) {
  const SurveyGrid g = Grid(10, 10, [](int c, int) { return -300.0 + 10 * c; });
  const std::string text = Render(g, {80, 25, k256, true});
  EXPECT_EQ(text.find(";2;"), std::string::npos);
  EXPECT_NE(text.find("\x1b[38;5;"), std::string::npos);
  EXPECT_EQ(NearestPaletteIndex(0, 0, 0), 16);
  EXPECT_EQ(NearestPaletteIndex(255, 255, 255), 231);
  // The cube's levels are 0, 95, 135, 175, 215 and 255: 253 is nearest to level 5, 231 to level 4
  // (16 away against 24) and 37 to level 0, which gives 220.
  EXPECT_EQ(NearestPaletteIndex(253, 231, 37), 16 + 36 * 5 + 6 * 4 + 0);  // viridis' yellow
  // Entry 252 of the grey ramp is 8 + 10 * 20 = 208, 4 away from 204 in each channel, while the
  // nearest cube level, 215, is 11 away.
  EXPECT_EQ(NearestPaletteIndex(204, 204, 204), 252);                     // the missing grey
}

TEST(TerminalMap, AGridWithoutReadingsSaysSo) {
  const SurveyGrid g = Grid(3, 2, [](int, int) { return std::nan(""); });
  const std::string text = Render(g, {80, 25, kTrue, true});
  EXPECT_NE(text.find("no readings: every cell is missing"), std::string::npos);
  EXPECT_EQ(text.find(TrueColour(false, ColourScale(-400, -100).At(-400))), std::string::npos);
}

// A null pointer stands for an unset variable. A pipe, a non-empty NO_COLOR and a dumb TERM each
// rule colour out although COLORTERM says truecolor; otherwise COLORTERM can raise xterm-256color
// from 256 colours to 24-bit.
TEST(TerminalMap, TheOutputDecidesBetweenCharactersAndColours) {
  struct {
    bool is_terminal;
    const char *no_color, *term, *colorterm;
    TerminalColour colour;
  } const cases[] = {
      {false, nullptr, "xterm-256color", "truecolor", TerminalColour::kNone},  // a pipe
      {true, "1", "xterm-256color", "truecolor", TerminalColour::kNone},
      {true, "", "xterm-256color", nullptr, TerminalColour::k256},  // NO_COLOR empty: unset
      {true, nullptr, "dumb", "truecolor", TerminalColour::kNone},
      {true, nullptr, nullptr, nullptr, TerminalColour::kNone},
      {true, nullptr, "linux", nullptr, TerminalColour::k16},
      {true, nullptr, "vt100", nullptr, TerminalColour::k16},
      {true, nullptr, "xterm", nullptr, TerminalColour::k16},
      {true, nullptr, "xterm-256color", nullptr, TerminalColour::k256},
      {true, nullptr, "xterm-256color", "24bit", TerminalColour::kTrue},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColourOfTerminal(c.is_terminal, c.no_color, c.term, c.colorterm), c.colour)
        << (c.term ? c.term : "(no TERM)") << " " << (c.colorterm ? c.colorterm : "");
  }
}

TEST(TerminalMap, WithoutColourTheMapIsCharactersOfTheClassesAndNoEscapeByte) {
  // Columns from -100 (unlikely) to -400 (likely), the last one missing.
  SurveyGrid g{4, 2, {-100, -250, -400, std::nan(""), -100, -250, -400, std::nan("")}};
  const std::string text = Render(g, {8, 8, TerminalColour::kNone, true});
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  const auto lines = Lines(text);
  ASSERT_GE(lines.size(), 3u);
  // Eight columns for four cells make each cell two characters wide; -250 lies between the
  // thresholds and becomes +. The title is lines[0].
  EXPECT_EQ(lines[1], "..++##xx");
  EXPECT_NE(text.find(". > -200"), std::string::npos) << text;
  EXPECT_NE(text.find("# < -350 mV"), std::string::npos) << text;
  EXPECT_NE(text.find("x missing"), std::string::npos) << text;
}

TEST(TerminalMap, ASingleActiveCellSurvivesTheShrinkingAndIsCounted) {
  // One reading of -500 among 16129 of -100: each character covers about 9 cells.
  SurveyGrid g{127, 127, std::vector<double>(127 * 127, -100.0)};
  // This is row 64, column 64. Averaged with eight neighbours of -100 it would come to about -144
  // and vanish into the unlikely class, so the map has to take the most negative value.
  g.cells[64 * 127 + 64] = -500;
  for (const TerminalCaps caps :
       {TerminalCaps{80, 25, TerminalColour::kNone, true},
        TerminalCaps{80, 25, TerminalColour::k16, true}, TerminalCaps{80, 25, kTrue, true}}) {
    const std::string text = Render(g, caps);
    if (caps.colour == TerminalColour::kNone) {
      // One # in the map and one in the legend: the cell must be neither lost nor spread over two
      // characters.
      EXPECT_EQ(std::count(text.begin(), text.end(), '#'), 1 + 1) << text;  // the map and legend
    } else if (caps.colour == kTrue) {
      EXPECT_NE(text.find(TrueColour(false, ColourScale(-400, -100).At(-500))), std::string::npos);
    } else {
      EXPECT_NE(text.find("\x1b[35m"), std::string::npos);  // the likely class's magenta
    }
    // The share is 1 / 16129, about 0.006 %, which one decimal would round to 0.0.
    EXPECT_NE(text.find("likely 1 (< 0.1 %)"), std::string::npos) << text;
    EXPECT_NE(text.find("each: most negative covered"), std::string::npos) << text;
    for (const auto& line : Lines(text)) EXPECT_LE(VisibleWidth(line), 80) << line;
  }
}

TEST(TerminalMap, TheCountOfReadingsInNoClassIsNeverCutOffTheLine) {
  // Counts of four and five digits: the classes and the count take more than 80 columns.
  Statistics s;
  // The three counts add up to 25005, and 1010 not classified make 26015. The statistics are
  // filled in by hand, so the grid's single cell plays no part in the expected counts.
  s.readings = 26015;
  s.counts = {2470, 9460, 13075};
  s.shares = std::array<double, 3>{9.5, 36.4, 50.3};
  SurveyGrid g{1, 1, {-300}};
  struct Case {
    std::size_t not_classified;
    const char* counts;      // the counts' line
    const char* thresholds;  // how the next line starts
  } const cases[] = {
      {1010, "unlikely 2470 (9.5 %)   uncertain 9460 (36.4 %)   likely 13075 (50.3 %)",
       "not classified 1010; thresholds -200 and -350 mV"},
      {0, "unlikely 2470 (9.5 %)   uncertain 9460 (36.4 %)   likely 13075 (50.3 %)",
       "thresholds -200 and -350 mV"},
  };
  // The three classes take 71 columns; "not classified 1010" after them would make 93, so it has
  // to move to the next line, ahead of the thresholds.
  for (const Case& c : cases) {
    s.not_classified = c.not_classified;
    const auto lines =
        Lines(RenderTerminalMap("survey.grd", g, s, kCse, "for CSE", ColourScale(-400, -100),
                                {80, 25, TerminalColour::kNone, true}));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.counts);
    EXPECT_EQ(lines.back().rfind(c.thresholds, 0), 0u) << lines.back();
  }
}

TEST(TerminalMap, ThePaletteKeepsTheScalesOrder) {
  auto lightness = [](Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
  double previous = -1;
  for (int i = 0; i <= 200; ++i) {
    const double l = lightness(PaletteColour(OrderedPaletteIndex(i / 200.0)));
    // Neighbouring steps may share a palette entry, so equal lightness passes.
    EXPECT_GE(l, previous) << "at " << i / 200.0;
    previous = l;
  }
  // A constant palette would pass the loop above; this demands a real climb from end to end.
  EXPECT_LT(lightness(PaletteColour(OrderedPaletteIndex(0))),
            lightness(PaletteColour(OrderedPaletteIndex(1))) - 100);
}

}  // namespace
}  // namespace halfcell::report
