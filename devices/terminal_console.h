// The text console: a model of the 25x80 screen (cells, cursor, scrolling of rows 1-24 with
// row 25 fixed) that the program writes, and a device that mirrors the model to the real
// terminal. Every cell byte is drawn as a printable glyph (ground/code_page.h), so no byte
// from a file, a file name or the serial line ever reaches the terminal as a control sequence.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace halfcell::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kTextWindowRows = 24;
inline constexpr std::uint8_t kNormalAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kNormalAttribute;
};

class Screen {
 public:
  Screen();
  // Blanks rows 1-24; cursor to row 1, column 1. Row 25 is kept.
  void ClearWindow();
  // Rows 1-25, columns 1-80 (callers check the range).
  void SetCursor(int row, int column);
  // Puts one byte at the cursor and moves right; past column 80 the next byte goes to the
  // next row through a line end.
  void Put(std::uint8_t character);
  // Cursor to column 1 of the next row; on row 24 rows 1-24 scroll up instead. After a byte in
  // column 80 the cursor already stands past the row, and the line end moves it down once.
  void LineEnd();
  int CursorRow() const { return row_; }
  // 1-80; 81 while the cursor stands past the end of a full row.
  int CursorColumn() const { return column_; }
  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The 80 bytes of a row, and the whole screen as 25 lines of 80 bytes joined by '\n'.
  std::string RowText(int row) const;
  std::string Dump() const;
  // Bumped by every change, so a renderer can tell whether there is anything to draw.
  std::uint64_t Version() const { return version_; }

 private:
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_;
  int row_ = 1;
  int column_ = 1;
  std::uint64_t version_ = 0;
  void ScrollWindow();
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Brings the terminal up to date with the model, in one write. On a terminal smaller than
  // the screen it shows a line that says so instead.
  virtual void Present(const Screen& screen) = 0;
  // Draws every cell anew after a stop or a resize, when the terminal may show anything; the
  // terminal's size is read again first.
  virtual void Redraw(const Screen& screen) = 0;
  virtual void Bell() = 0;
  // True when standard input or output is not a terminal.
  virtual bool Redirected() = 0;
  // False while the terminal has fewer than 80 columns or 25 rows. An output that is not a
  // terminal, or one that reports no size, counts as large enough.
  virtual bool LargeEnough() = 0;
};

// The console in use: the terminal unless a test installed another (nullptr restores it).
ConsoleDevice& Console();
void UseConsole(ConsoleDevice* console);

}  // namespace halfcell::platform
