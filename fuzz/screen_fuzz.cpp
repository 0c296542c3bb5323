// The screen model through the console operations, on arbitrary text and cursor moves. A
// second, plain model of the 25x80 screen (the fit rule, the line end, scrolling of rows 1-24
// with row 25 fixed) follows every operation, and after each one both must hold the same
// cells and the same cursor; the cursor never leaves the screen (column 81 only directly after
// a character in column 80), and a move outside the screen is refused with error 5.
#include <array>

#include "fuzz_check.h"
#include "ground/errors.h"
#include "lean_console.h"
#include "shell/console_operations.h"
#include "support/fake_console.h"

namespace {

namespace platform = halfcell::platform;
constexpr int kRows = platform::kScreenRows;
constexpr int kColumns = platform::kScreenColumns;
constexpr int kWindow = platform::kTextWindowRows;

struct Reference {
  std::array<std::string, kRows> rows;
  int row = 1;
  int column = 1;
  bool after_put = false;  // the last change was a character written

  Reference() { rows.fill(std::string(kColumns, ' ')); }

  void LineEnd() {
    if (row >= kWindow) {
      for (int r = 0; r + 1 < kWindow; ++r) rows[r] = rows[r + 1];
      rows[kWindow - 1] = std::string(kColumns, ' ');
      row = kWindow;
    } else {
      ++row;
    }
    column = 1;
    after_put = false;
  }
  void Put(char c) {
    if (column > kColumns) LineEnd();
    rows[row - 1][column - 1] = c;
    ++column;
    after_put = true;
  }
  void Write(std::string_view text, bool line_end) {
    // A text that does not fit the rest of the row starts on the next one, unless the cursor
    // is already at the start of a row.
    if (static_cast<int>(text.size()) > kColumns - column + 1 && column != 1) LineEnd();
    for (char c : text) Put(c);
    if (line_end) LineEnd();
  }
  void Clear() {
    for (int r = 0; r < kWindow; ++r) rows[r] = std::string(kColumns, ' ');
    row = column = 1;
    after_put = false;
  }
};

bool SameCells(const platform::Screen& screen, const Reference& reference) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (screen.At(r, c).character != static_cast<std::uint8_t>(reference.rows[r - 1][c - 1]) ||
          screen.At(r, c).attribute != platform::kNormalAttribute) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halfcell::test_support::ConsoleFakes fakes;
  halfcell::fuzz::LeanConsole console;
  platform::Screen& screen = halfcell::TheScreen();
  Reference reference;
  halfcell::fuzz::Bytes bytes(data, size);
  std::string log;
  for (int done = 1; !bytes.Empty(); ++done) {
    const std::uint8_t op = bytes.Take();
    switch (op % 5) {
      case 0:
        halfcell::ClearScreen();
        reference.Clear();
        log += "clear;";
        break;
      case 1:
      case 2: {
        // Rows and columns a little beyond the screen on both sides.
        const int row = static_cast<int>(bytes.Take() % (kRows + 4)) - 1;
        const int column = static_cast<int>(bytes.Take() % (kColumns + 4)) - 1;
        const bool inside = row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
        halfcell::ErrorNumber raised = 0;
        try {
          halfcell::MoveCursor(row, column);
        } catch (const halfcell::Failure& failure) {
          raised = failure.number;
        }
        FUZZ_REQUIRE(raised == (inside ? 0 : halfcell::err::kIllegalFunctionCall),
                     "move to " + std::to_string(row) + "," + std::to_string(column));
        if (inside) {
          reference.row = row;
          reference.column = column;
          reference.after_put = false;
        }
        log += "move " + std::to_string(row) + "," + std::to_string(column) + ";";
        break;
      }
      case 3: {
        const std::string text = bytes.TakeText(bytes.Take() % 100);
        const bool line_end = (op & 8) != 0;
        halfcell::WriteText(text, line_end ? halfcell::Ending::kLineEnd : halfcell::Ending::kNone);
        reference.Write(text, line_end);
        log += "write " + std::to_string(text.size()) + (line_end ? " with line end;" : ";");
        break;
      }
      case 4:
        halfcell::ScreenLineEnd();
        reference.LineEnd();
        log += "line end;";
        break;
    }
    const int row = screen.CursorRow();
    const int column = screen.CursorColumn();
    FUZZ_REQUIRE(row >= 1 && row <= kRows && column >= 1 && column <= kColumns + 1, log);
    FUZZ_REQUIRE(column <= kColumns || reference.after_put, log + " cursor past a row unwritten");
    FUZZ_REQUIRE(row == reference.row && column == reference.column,
                 log + " cursor " + std::to_string(row) + "," + std::to_string(column) +
                     " instead of " + std::to_string(reference.row) + "," +
                     std::to_string(reference.column));
    // Every cell after every eighth operation and at the end: a difference stays on the screen
    // until it is scrolled or cleared away, and comparing after each one costs too many runs.
    if (done % 8 == 0 || bytes.Empty()) {
      FUZZ_REQUIRE(SameCells(screen, reference), log + " cells differ");
    }
  }
  return 0;
}
