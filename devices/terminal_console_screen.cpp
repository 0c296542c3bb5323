// The screen model. It is pure: the console operations write into it and the terminal
// renderer only reads it.
#include <algorithm>

#include "devices/terminal_console.h"

namespace halfcell::platform {

Screen::Screen() = default;

void Screen::ClearWindow() {
  for (int row = 0; row < kTextWindowRows; ++row) cells_[row].fill(Cell{});
  row_ = 1;
  column_ = 1;
  ++version_;
}

void Screen::SetCursor(int row, int column) {
  row_ = row;
  column_ = column;
  ++version_;
}

void Screen::Put(std::uint8_t character) {
  if (column_ > kScreenColumns) LineEnd();
  cells_[row_ - 1][column_ - 1] = Cell{character, kNormalAttribute};
  ++column_;
  ++version_;
}

void Screen::LineEnd() {
  // Row 25 lies outside the text window; the program never writes there, but a line end made
  // there scrolls the window like one on row 24 rather than leaving the screen.
  if (row_ >= kTextWindowRows) {
    ScrollWindow();
    row_ = kTextWindowRows;
  } else {
    ++row_;
  }
  column_ = 1;
  ++version_;
}

void Screen::ScrollWindow() {
  std::move(cells_.begin() + 1, cells_.begin() + kTextWindowRows, cells_.begin());
  cells_[kTextWindowRows - 1].fill(Cell{});
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (const Cell& cell : cells_[row - 1]) text += static_cast<char>(cell.character);
  return text;
}

std::string Screen::Dump() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

}  // namespace halfcell::platform
