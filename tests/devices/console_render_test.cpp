/*
 * Checks how the cells of a Screen reach a terminal: first the table that turns a code page byte
 * into UTF-8, then TerminalRenderer, which returns the sequences and glyphs that bring the
 * terminal up to date. Output is compared as an exact string, searched for a part, or stripped of
 * the renderer's own sequences and tested for control characters. A renderer remembers what it
 * last drew, so the order of Update calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/terminal.h"
#include "devices/terminal_console.h"
#include "ground/code_page.h"

namespace halfcell::platform {
namespace {

// Decodes UTF-8 into code points; a malformed byte becomes 0xFFFFFFFF.
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = text[i];
    // The lead byte gives the length, and the mask below keeps its payload: for E2 98 BA the
    // length is 3, 0xE2 & 0x0F is 2, and two shifts by 6 give 0x263A. A malformed or cut sequence
    // discards the points found so far and returns the marker alone.
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return {0xFFFFFFFF};
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char next = text[i + k];
      if ((next & 0xC0) != 0x80) return {0xFFFFFFFF};
      code = (code << 6) | (next & 0x3F);
    }
    points.push_back(code);
    i += length;
  }
  return points;
}

// C0, DEL and C1. The last range matters because 0x9B is a CSI in one character to terminals that
// honour C1.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

TEST(GlyphTable, EveryByteIsOnePrintableCodePoint) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::vector<char32_t> points = CodePoints(GlyphOf(static_cast<std::uint8_t>(byte)));
    ASSERT_EQ(points.size(), 1u) << "byte " << byte;
    EXPECT_FALSE(IsControl(points[0])) << "byte " << byte;
  }
}

TEST(GlyphTable, KnownGlyphs) {
  const struct {
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x20, " "},      {'A', "A"},       {0x01, "\u263A"}, {0x07, "\u2022"},
      {0x1B, "\u2190"}, {0x7F, "\u2302"}, {0x82, "\u00E9"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"},
      {0xC4, "\u2500"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(GlyphOf(c.byte), c.utf8) << "byte " << int(c.byte);
}

// Removes the renderer's own sequences (CSI ... final, ESC >) and returns what is left.
std::string WithoutOwnSequences(const std::string& out) {
  std::string rest;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      rest += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '>') {
      ++i;
      continue;
    }
    // An ESC with anything else behind it came from a cell, such as the ESC ] of a title setting,
    // and must fail the test rather than be stripped unseen.
    EXPECT_TRUE(i + 1 < out.size() && out[i + 1] == '[') << "stray ESC at " << i;
    std::size_t j = i + 2;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?'))
      ++j;
    EXPECT_TRUE(j < out.size() && std::string("HJlhm").find(out[j]) != std::string::npos)
        << "unexpected sequence at " << i;
    i = j;
  }
  return rest;
}

TEST(TerminalRenderer, DrawsHostileCellBytesAsGlyphsOnly) {
  Screen screen;
  screen.SetCursor(2, 1);
  // ESC, BEL, CSI (C1), LF, CR, NUL, DEL, a title-setting sequence.
  static constexpr char kHostile[] = "\x1b\x07\x9b\n\r\x01\x7f\x1b]0;pwned\x07";
  for (std::uint8_t byte : std::string(kHostile, sizeof kHostile - 1)) screen.Put(byte);
  TerminalRenderer renderer;
  const std::string out = renderer.Update(screen);
  const std::string text = WithoutOwnSequences(out);
  for (char32_t code : CodePoints(text))
    EXPECT_FALSE(IsControl(code)) << std::hex << static_cast<unsigned>(code);
  // ESC, BEL, 0x9B, LF and CR in the order they were put, each as its code page picture.
  EXPECT_NE(text.find("\u2190\u2022\u00A2\u25D9\u266A"), std::string::npos);
  EXPECT_NE(text.find("\u2190]0;pwned\u2022"), std::string::npos);
}

TEST(TerminalRenderer, AnUpdateCarriesOnlyTheChangedCellsAndTheCursor) {
  Screen screen;
  TerminalRenderer renderer;
  const std::string first = renderer.Update(screen);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);  // the first update clears
  EXPECT_EQ(renderer.Update(screen), "");               // nothing changed: nothing to write

  screen.SetCursor(5, 10);
  screen.Put('Z');
  screen.Put('Y');
  screen.SetCursor(7, 1);
  screen.Put(0x01);
  // Neighbouring cells share one move: Z and Y follow a single 5;10H. The cursor is hidden while
  // drawing, then shown at 7;2, where the last Put left it.
  EXPECT_EQ(renderer.Update(screen), "\x1b[?25l\x1b[5;10HZY\x1b[7;1H\u263A\x1b[7;2H\x1b[?25h");

  // A blank written over a blank, and byte 0 over a blank, change nothing on the terminal.
  screen.SetCursor(9, 1);
  screen.Put(' ');
  screen.Put(0);
  // Two Puts from column 1 leave the cursor in column 3, and that move is all that is sent.
  EXPECT_EQ(renderer.Update(screen), "\x1b[?25l\x1b[9;3H\x1b[?25h");
}

TEST(TerminalRenderer, ACursorPastAFullRowShowsOnItsLastColumn) {
  Screen screen;
  screen.SetCursor(3, 80);
  screen.Put('x');
  // Put leaves the cursor one past the row instead of wrapping. The terminal has no column 81, so
  // the renderer has to send 80.
  ASSERT_EQ(screen.CursorColumn(), 81);
  TerminalRenderer renderer;
  const std::string out = renderer.Update(screen);
  EXPECT_TRUE(out.ends_with("x\x1b[3;80H\x1b[?25h")) << out;
}

TEST(TerminalRenderer, AnAsciiTerminalGetsNoByteAbove127) {
  Screen screen;
  for (int byte = 0; byte < 256; ++byte) {
    // Eighty bytes to a row: byte 255 lands on row 4, column 16.
    screen.SetCursor(1 + byte / 80, 1 + byte % 80);
    screen.Put(static_cast<std::uint8_t>(byte));
  }
  TerminalRenderer renderer(TerminalRenderer::Charset::kAscii);
  const std::string text = WithoutOwnSequences(renderer.Update(screen));
  for (unsigned char c : text) {
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(c);
  }
  // Printable ASCII stands for itself; the rest has look-alikes.
  const struct {
    std::uint8_t byte;
    char shown;
  } cases[] = {{'A', 'A'},  {'~', '~'},  {0x1B, '<'}, {0x7F, '^'}, {0x82, 'e'},
               {0x9B, 'c'}, {0xC4, '-'}, {0xDB, '#'}, {0xE3, 'p'}, {0xFF, ' '}};
  for (const auto& c : cases) EXPECT_EQ(AsciiStandInOf(c.byte), c.shown) << int(c.byte);
  // Asking the table directly lets a failure name the cell byte, which the rendered text cannot.
  for (int byte = 0; byte < 256; ++byte) {
    const char shown = AsciiStandInOf(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(shown >= 0x20 && shown < 0x7F) << "byte " << byte;
  }
}

TEST(TerminalRenderer, AfterInvalidateTheNextUpdateClearsAndDrawsEveryCell) {
  Screen screen;
  screen.SetCursor(4, 1);
  for (char c : std::string("kept")) screen.Put(static_cast<std::uint8_t>(c));
  TerminalRenderer renderer;
  renderer.Update(screen);
  // Without this call the second Update would return an empty string, as the screen has not
  // changed.
  renderer.Invalidate();
  // Nothing changed in the model, yet the terminal may show anything: all is drawn again.
  const std::string again = renderer.Update(screen);
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(again.find("\x1b[4;1Hkept"), std::string::npos);
}

TEST(TooSmallMessage, ClearsAndSaysWhatIsNeededAndWhatThereIsInOneLineOf40) {
  const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
  EXPECT_EQ(TooSmallMessage(60, 20), clear + "Needs 80x25, has 60x20; q/Ctrl+C quits");
  // The clearing sequences take no columns, so they are left out of the width. For 40x100 the text
  // is 39 characters.
  EXPECT_LE(TooSmallMessage(40, 100).size() - clear.size(), 40u);
}

}  // namespace
}  // namespace halfcell::platform
