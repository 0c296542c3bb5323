// The line editor on arbitrary key streams. Each fuzz byte is one key press: the editing keys
// for bytes below 32, the character itself for 32-126 and 128-255, Ctrl+C for 127. A model of
// the edited line, built from the table of editing keys, follows every key; while the editor
// waits for the next key the screen must show the model's text at its place with the cursor
// on the model's cursor, and the field returned at Enter (or "Redo from start") must be the
// one the model reads from its line. The line never grows past 255 characters.
#include <algorithm>
#include <cctype>
#include <vector>

#include "devices/keyboard.h"
#include "fuzz_check.h"
#include "ground/code_page.h"
#include "ground/failure.h"
#include "lean_console.h"
#include "reception/run_state.h"
#include "shell/console_operations.h"
#include "shell/prompt_line.h"
#include "support/fake_console.h"

namespace {

namespace platform = halfcell::platform;
namespace scan = platform::scan;
using halfcell::fuzz::Shown;

enum class Key {
  kLeft,
  kRight,
  kHome,
  kEnd,
  kCtrlLeft,
  kCtrlRight,
  kCtrlEnd,
  kIns,
  kDel,
  kBackspace,
  kTab,
  kEsc,
  kUp,
  kDown,
  kF2,
  kEnter,
  kBreak,
  kCharacter
};

struct Press {
  Key key;
  char character = 0;
};

Press PressOf(std::uint8_t byte) {
  if (byte < 32) return {static_cast<Key>(byte % 16)};
  if (byte == 127) return {Key::kBreak};
  return {Key::kCharacter, static_cast<char>(byte)};
}

std::string BytesOf(const Press& press) {
  using halfcell::test_support::FakeKeyboard;
  auto extended = [](std::uint8_t code, std::uint8_t shift = 0) {
    return FakeKeyboard::KeyBytes({0, code, shift});
  };
  switch (press.key) {
    case Key::kLeft:
      return extended(scan::kLeft);
    case Key::kRight:
      return extended(scan::kRight);
    case Key::kHome:
      return extended(scan::kHome);
    case Key::kEnd:
      return extended(scan::kEnd);
    case Key::kCtrlLeft:
      return extended(scan::kCtrlLeft, platform::kCtrlBit);
    case Key::kCtrlRight:
      return extended(scan::kCtrlRight, platform::kCtrlBit);
    case Key::kCtrlEnd:
      return extended(scan::kCtrlEnd, platform::kCtrlBit);
    case Key::kIns:
      return extended(scan::kIns);
    case Key::kDel:
      return extended(scan::kDel);
    case Key::kBackspace:
      return "\x7f";
    case Key::kTab:
      return "\t";
    case Key::kEsc:
      return "\x1b";
    case Key::kUp:
      return extended(scan::kUp);
    case Key::kDown:
      return extended(scan::kDown);
    case Key::kF2:
      return extended(scan::kF1 + 1);
    case Key::kEnter:
      return "\r";
    case Key::kBreak:
      return "\x03";
    case Key::kCharacter:
      if (static_cast<std::uint8_t>(press.character) >= 0x80) {
        return platform::GlyphOf(static_cast<std::uint8_t>(press.character));
      }
      return std::string(1, press.character);
  }
  return "";
}

constexpr std::size_t kLongest = 255;

bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The edited line as the table of editing keys defines it.
struct Model {
  std::string text;
  std::size_t cursor = 0;
  bool insert = false;
  int bells = 0;

  void Put(char c, std::size_t count) {
    std::size_t growth = count;
    if (!insert) growth -= std::min(count, text.size() - cursor);
    if (text.size() + growth > kLongest) {
      ++bells;
      return;
    }
    if (insert) {
      text.insert(cursor, count, c);
    } else {
      text.replace(cursor, std::min(count, text.size() - cursor), count, c);
    }
    cursor += count;
  }

  void Apply(const Press& press) {
    switch (press.key) {
      case Key::kLeft:
        if (cursor > 0) --cursor;
        insert = false;
        break;
      case Key::kRight:
        if (cursor < text.size()) {
          ++cursor;
        } else {
          Put(' ', 1);
        }
        insert = false;
        break;
      case Key::kHome:
        cursor = 0;
        insert = false;
        break;
      case Key::kEnd:
        cursor = text.size();
        insert = false;
        break;
      case Key::kCtrlLeft:
        while (cursor > 0 && !IsWord(text[cursor - 1])) --cursor;
        while (cursor > 0 && IsWord(text[cursor - 1])) --cursor;
        insert = false;
        break;
      case Key::kCtrlRight:
        while (cursor < text.size() && IsWord(text[cursor])) ++cursor;
        while (cursor < text.size() && !IsWord(text[cursor])) ++cursor;
        insert = false;
        break;
      case Key::kCtrlEnd:
        text.erase(cursor);
        insert = false;
        break;
      case Key::kIns:
        insert = !insert;
        break;
      case Key::kDel:
        if (cursor < text.size()) text.erase(cursor, 1);
        break;
      case Key::kBackspace:
        if (cursor > 0) {
          text.erase(--cursor, 1);
        } else if (!text.empty()) {
          text.erase(0, 1);
        }
        break;
      case Key::kTab:
        Put(' ', 8 - cursor % 8);
        break;
      case Key::kEsc:
        text.clear();
        cursor = 0;
        insert = false;
        break;
      case Key::kUp:
      case Key::kDown:
        insert = false;
        break;
      case Key::kCharacter:
        Put(press.character, 1);
        break;
      case Key::kF2:
      case Key::kEnter:
      case Key::kBreak:
        break;
    }
  }
};

// The one field of a finished line; false for "Redo from start".
bool FieldOf(const std::string& text, std::string& field) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) {
    field.clear();
    return true;
  }
  std::size_t end;
  if (text[i] == '"') {
    const std::size_t close = text.find('"', i + 1);
    end = close == std::string::npos ? text.size() : close + 1;
    field = text.substr(i + 1, (close == std::string::npos ? text.size() : close) - i - 1);
  } else {
    end = std::min(text.find(',', i), text.size());
    field = text.substr(i, end - i);
    while (!field.empty() && field.back() == ' ') field.pop_back();
  }
  return text.find_first_not_of(' ', end) == std::string::npos;
}

// Where character `index` of a line that starts at (row, column) stands. At the end of a
// line that fills its last row exactly, the place is past that row (column 81), as after any
// text written up to column 80.
void Place(int start_row, int start_column, std::size_t index, int& row, int& column,
           bool at_end = false) {
  const std::size_t offset = static_cast<std::size_t>(start_column - 1) + index;
  row = start_row + static_cast<int>(offset / platform::kScreenColumns);
  column = static_cast<int>(offset % platform::kScreenColumns) + 1;
  if (at_end && column == 1 && offset > 0) {
    --row;
    column = platform::kScreenColumns + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1200) return 0;
  halfcell::fuzz::Bytes bytes(data, size);
  const int first_row = 1 + bytes.Take() % platform::kTextWindowRows;
  const int first_column = 1 + bytes.Take() % platform::kScreenColumns;
  const std::string keys = bytes.Rest();
  const std::string where = Shown(keys);

  halfcell::ResetRunState();
  halfcell::test_support::ConsoleFakes fakes;
  halfcell::fuzz::LeanConsole console;
  platform::Screen& screen = halfcell::TheScreen();

  Model model;
  std::size_t next = 0;
  bool new_edit = true;
  bool after_redo = false;
  bool skip_wait = false;  // a lone ESC resolves in the wait after it
  bool expect_break = false;
  bool expect_return = false;
  std::string expected_field;
  int start_row = 0, start_column = 0;
  std::size_t drawn = 0;

  fakes.keyboard.on_wait = [&] {
    if (skip_wait) {
      skip_wait = false;
      return;
    }
    if (new_edit) {
      start_row = screen.CursorRow();
      start_column = screen.CursorColumn();
      // A prompt that ends in column 80 puts the line's start on the next row.
      const std::string before = start_column > 1
                                     ? screen.RowText(start_row).substr(0, start_column - 1)
                                     : (start_row > 1 ? screen.RowText(start_row - 1) : "");
      FUZZ_REQUIRE(before.ends_with("? "), where + ": the edit does not start after the prompt");
      if (after_redo) {
        const int prompt_row = start_column > 1 ? start_row : start_row - 1;
        FUZZ_REQUIRE(
            prompt_row > 1 && screen.RowText(prompt_row - 1).starts_with("Redo from start"),
            where + ": no \"Redo from start\" above the new prompt");
      }
      new_edit = after_redo = false;
      const int bells = model.bells;
      model = Model{};
      model.bells = bells;
      drawn = 0;
    } else {
      // The screen scrolls when the line (or what it covered before) would run off row 24; a
      // line that ends in column 80 of row 24 does not scroll it yet.
      const std::size_t span = std::max({model.text.size(), drawn, model.cursor});
      int last_row, last_column;
      Place(start_row, start_column, span, last_row, last_column, true);
      if (last_row > platform::kTextWindowRows) start_row -= last_row - platform::kTextWindowRows;
      drawn = model.text.size();
    }
    for (std::size_t i = 0; i < model.text.size(); ++i) {
      int row, column;
      Place(start_row, start_column, i, row, column);
      if (row < 1) continue;
      FUZZ_REQUIRE(screen.At(row, column).character == static_cast<std::uint8_t>(model.text[i]),
                   where + ": the screen does not show the line " + Shown(model.text));
    }
    int row, column;
    Place(start_row, start_column, model.cursor, row, column, model.cursor == model.text.size());
    FUZZ_REQUIRE(screen.CursorRow() == std::max(row, 1) && screen.CursorColumn() == column,
                 where + ": the cursor is not on the line's cursor");
    FUZZ_REQUIRE(model.text.size() <= kLongest, where);

    // The next key: the fuzz keys, then Esc and Enter until the editor returns.
    Press press;
    if (next < keys.size()) {
      press = PressOf(static_cast<std::uint8_t>(keys[next++]));
    } else {
      press = {next++ % 2 == keys.size() % 2 ? Key::kEsc : Key::kEnter};
    }
    FUZZ_REQUIRE(next < keys.size() + 16, where + ": the editor does not finish");
    model.Apply(press);
    if (press.key == Key::kEnter) {
      std::string field;
      if (FieldOf(model.text, field)) {
        expect_return = true;
        expected_field = field;
      } else {
        new_edit = after_redo = true;
      }
    }
    if (press.key == Key::kBreak) expect_break = true;
    if (press.key == Key::kEsc) skip_wait = true;
    fakes.clock.Advance(100);
    fakes.keyboard.Type(BytesOf(press));
  };

  halfcell::MoveCursor(first_row, first_column);
  std::string field;
  bool broke = false;
  try {
    field = halfcell::PromptLine("Name");
  } catch (const halfcell::ProgramExit&) {
    broke = true;
  }
  FUZZ_REQUIRE(broke == expect_break, where + ": the break key and the end of the run differ");
  if (broke) {
    FUZZ_REQUIRE(screen.Dump().find("*Break*") != std::string::npos, where);
  } else {
    FUZZ_REQUIRE(
        expect_return && field == expected_field,
        where + ": returned " + Shown(field) + ", the line's field is " + Shown(expected_field));
  }
  FUZZ_REQUIRE(console.bells == model.bells, where + ": bells differ");
  return 0;
}
