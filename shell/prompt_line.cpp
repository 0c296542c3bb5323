// The prompted line input: one line edited in place on the screen, then one field read from
// it. The edited line is redrawn from its first column after every key, so it may run past
// column 80 onto the next rows; when it would run off the text window, the window scrolls
// first and the line's start moves up with it.
#include "shell/prompt_line.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "devices/keyboard.h"
#include "ground/failure.h"
#include "shell/console_operations.h"
#include "shell/fatal_report.h"

namespace halfcell {
namespace {

namespace scan = platform::scan;

constexpr std::size_t kLongestLine = 255;
constexpr int kTabWidth = 8;
constexpr char kBreakKey = 3;

struct EditedLine {
  std::string text;
  std::size_t cursor = 0;
  bool insert = false;
  // Where the line starts on the screen, and how much of the screen it covered when drawn.
  int start_row = 1;
  int start_column = 1;
  std::size_t drawn_length = 0;
};

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The cell of the line's character `index`. At the end of a line that fills its last row
// exactly, the cursor stands past that row (column 81) rather than on the next one, so that
// the line end after it makes no empty row.
void PositionOf(const EditedLine& line, std::size_t index, bool past_row_end, int& row,
                int& column) {
  const std::size_t offset = static_cast<std::size_t>(line.start_column - 1) + index;
  row = line.start_row + static_cast<int>(offset / platform::kScreenColumns);
  column = static_cast<int>(offset % platform::kScreenColumns) + 1;
  if (past_row_end && column == 1 && offset > 0) {
    --row;
    column = platform::kScreenColumns + 1;
  }
}

void Draw(EditedLine& line) {
  platform::Screen& screen = TheScreen();
  const std::size_t span = std::max({line.text.size(), line.drawn_length, line.cursor});
  int last_row = 0;
  int last_column = 0;
  // A line that ends in column 80 leaves the cursor past that row, not on the next: the
  // window scrolls only when a further character comes.
  PositionOf(line, span, true, last_row, last_column);
  if (last_row > platform::kTextWindowRows) {
    const int lines_up = last_row - platform::kTextWindowRows;
    screen.SetCursor(platform::kTextWindowRows, 1);
    for (int i = 0; i < lines_up; ++i) screen.LineEnd();
    line.start_row -= lines_up;
  }
  for (std::size_t i = 0; i < std::max(line.text.size(), line.drawn_length); ++i) {
    int row = 0;
    int column = 0;
    PositionOf(line, i, false, row, column);
    if (row < 1) continue;  // scrolled off the top of a very long line
    screen.SetCursor(row, column);
    screen.Put(i < line.text.size() ? static_cast<std::uint8_t>(line.text[i]) : ' ');
  }
  line.drawn_length = line.text.size();
  int row = 0;
  int column = 0;
  PositionOf(line, line.cursor, line.cursor == line.text.size(), row, column);
  screen.SetCursor(row < 1 ? 1 : row, column);
}

void MoveToEndOfText(const EditedLine& line) {
  int row = 0;
  int column = 0;
  PositionOf(line, line.text.size(), true, row, column);
  TheScreen().SetCursor(row < 1 ? 1 : row, column);
}

// Puts `count` copies of a character at the cursor as typing would, or rings the bell and
// changes nothing when the line would grow past its limit.
void PutTyped(EditedLine& line, char c, std::size_t count) {
  std::size_t growth = count;
  if (!line.insert) {
    const std::size_t replaced = std::min(count, line.text.size() - line.cursor);
    growth = count - replaced;
  }
  if (line.text.size() + growth > kLongestLine) {
    Bell();
    return;
  }
  if (line.insert) {
    line.text.insert(line.cursor, count, c);
  } else {
    line.text.replace(line.cursor, std::min(count, line.text.size() - line.cursor), count, c);
  }
  line.cursor += count;
}

void WordLeft(EditedLine& line) {
  while (line.cursor > 0 && !IsWordCharacter(line.text[line.cursor - 1])) --line.cursor;
  while (line.cursor > 0 && IsWordCharacter(line.text[line.cursor - 1])) --line.cursor;
}

void WordRight(EditedLine& line) {
  while (line.cursor < line.text.size() && IsWordCharacter(line.text[line.cursor])) ++line.cursor;
  while (line.cursor < line.text.size() && !IsWordCharacter(line.text[line.cursor])) ++line.cursor;
}

[[noreturn]] void BreakOut(const EditedLine& line) {
  MoveToEndOfText(line);
  WriteText("*Break*", Ending::kNone);
  FinishFatalReport(0);
}

// Applies one extended key (cursor keys, Del, Ins, Ctrl+End); the others change nothing.
void ApplyExtendedKey(EditedLine& line, std::uint8_t scan_code) {
  switch (scan_code) {
    case scan::kLeft:
      if (line.cursor > 0) --line.cursor;
      break;
    case scan::kRight:
      if (line.cursor < line.text.size()) {
        ++line.cursor;
      } else {
        PutTyped(line, ' ', 1);
      }
      break;
    case scan::kHome:
      line.cursor = 0;
      break;
    case scan::kEnd:
      line.cursor = line.text.size();
      break;
    case scan::kCtrlLeft:
      WordLeft(line);
      break;
    case scan::kCtrlRight:
      WordRight(line);
      break;
    case scan::kCtrlEnd:
      line.text.erase(line.cursor);
      break;
    case scan::kUp:
    case scan::kDown:
      break;
    case scan::kDel:
      if (line.cursor < line.text.size()) line.text.erase(line.cursor, 1);
      return;
    case scan::kIns:
      line.insert = !line.insert;
      return;
    default:
      return;  // function keys and the rest change nothing
  }
  // Cursor movement and Ctrl+End end insert mode.
  line.insert = false;
}

// Edits until Enter and returns the line's text.
std::string EditLine() {
  EditedLine line;
  line.start_row = TheScreen().CursorRow();
  line.start_column = TheScreen().CursorColumn();
  Draw(line);
  for (;;) {
    const std::string key = WaitForAnyKey();
    if (key.size() == 2) {
      ApplyExtendedKey(line, static_cast<std::uint8_t>(key[1]));
    } else {
      const char c = key[0];
      if (c == '\r') break;
      if (c == kBreakKey) BreakOut(line);
      if (c == '\x1b') {
        line.text.clear();
        line.cursor = 0;
        line.insert = false;
      } else if (c == '\b') {
        if (line.cursor > 0) {
          line.text.erase(--line.cursor, 1);
        } else if (!line.text.empty()) {
          line.text.erase(0, 1);
        }
      } else if (c == '\t') {
        PutTyped(line, ' ', kTabWidth - line.cursor % kTabWidth);
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        PutTyped(line, c, 1);
      }
    }
    Draw(line);
  }
  MoveToEndOfText(line);
  ScreenLineEnd();
  return line.text;
}

// One field of the line; false when something other than spaces follows it.
bool ReadOneField(const std::string& text, std::string& field) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) {
    field.clear();
    return true;
  }
  std::size_t end = 0;
  if (text[i] == '"') {
    const std::size_t close = text.find('"', i + 1);
    field = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    end = close == std::string::npos ? text.size() : close + 1;
  } else {
    end = std::min(text.find(',', i), text.size());
    field = text.substr(i, end - i);
    field.erase(field.find_last_not_of(' ') + 1);
  }
  return text.find_first_not_of(' ', end) == std::string::npos;
}

}  // namespace

std::string PromptLine(std::string_view prompt) {
  for (;;) {
    WriteText(prompt, Ending::kNone);
    WriteText("? ", Ending::kNone);
    const std::string text = EditLine();
    std::string field;
    if (ReadOneField(text, field)) return field;
    ScreenLineEnd();
    WriteText("Redo from start", Ending::kLineEnd);
  }
}

}  // namespace halfcell
