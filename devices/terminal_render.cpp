#include <string_view>

#include "devices/terminal.h"
#include "ground/code_page.h"

namespace halfcell::platform {
namespace {

// Cell bytes 0 and 32 look the same; comparing them as one avoids redrawing a blank.
std::uint8_t Shown(std::uint8_t byte) { return byte == 0 ? ' ' : byte; }

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string TerminalRenderer::Update(const Screen& screen) {
  if (drawn_once_ && screen.Version() == drawn_version_) return "";
  std::string out = "\x1b[?25l";
  if (!drawn_once_) {
    // Normal cursor-key and keypad modes, so the keys arrive in the forms the decoder reads
    // as plain; default colours; a clear terminal under the model's blank cells.
    out += "\x1b[?1l\x1b>\x1b[0m\x1b[H\x1b[2J";
    for (auto& row : drawn_) row.fill(' ');
    drawn_once_ = true;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    int next_column = 0;  // where the terminal's cursor stands after the last glyph, this row
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t byte = Shown(screen.At(row, column).character);
      std::uint8_t& drawn = drawn_[row - 1][column - 1];
      if (byte == drawn) continue;
      if (column != next_column) AppendCursorTo(out, row, column);
      if (charset_ == Charset::kUtf8) {
        out += GlyphOf(byte);
      } else {
        out += AsciiStandInOf(byte);
      }
      drawn = byte;
      next_column = column + 1;
    }
  }
  // A cursor standing past a full row shows on its last column.
  const int cursor_column =
      screen.CursorColumn() > kScreenColumns ? kScreenColumns : screen.CursorColumn();
  AppendCursorTo(out, screen.CursorRow(), cursor_column);
  out += "\x1b[?25h";
  drawn_version_ = screen.Version();
  return out;
}

std::string TooSmallMessage(int columns, int rows) {
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  // One line down to 40 columns, so that it never wraps on the terminals it is shown on.
  out += "Needs 80x25, has ";
  out += std::to_string(columns);
  out += 'x';
  out += std::to_string(rows);
  out += "; q/Ctrl+C quits";
  return out;
}

}  // namespace halfcell::platform
