/*
 * Drives PromptLine with scripted keys and checks the field it returns, together with what the
 * screen model, the bell count and the traps show. The fixture's Prompt queues the keys, puts the
 * cursor in column 1 of the chosen row and asks for "Name", which is echoed as "Name? " and so
 * leaves 74 of the 80 columns for the first row of the line. Tests that look at the screen during
 * editing set the keyboard's on_wait before they call Prompt. The screen carries over between
 * prompts in one test, hence the ClearScreen calls.
 */
#include "shell/prompt_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ground/failure.h"
#include "shell/console_operations.h"
#include "support/checks.h"
#include "support/fake_console.h"
#include "support/program_state.h"

namespace halfcell {
namespace {

namespace trap = platform::trap;
using test_support::TrimmedRow;

using test_support::ConsoleFakes;

// Keys as a terminal sends them.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F";
const std::string kCtrlLeft = "\x1b[1;5D", kCtrlRight = "\x1b[1;5C", kCtrlEnd = "\x1b[1;5F";
const std::string kIns = "\x1b[2~", kDel = "\x1b[3~", kUp = "\x1b[A", kF2 = "\x1bOQ";
// A lone escape byte is also how the arrow and function key strings begin, so Esc has to be an
// element of its own in a script.
const std::string kBackspace = "\x7f", kTab = "\t", kEsc = "\x1b", kEnter = "\r";

class PromptLineTest : public test_support::FreshRunTest {
 protected:
  // Each element is typed when the line input next waits, as separate key presses.
  std::string Prompt(const std::vector<std::string>& keys, int row = 5) {
    fakes.keyboard.TypeInTurns(keys);
    MoveCursor(row, 1);
    return PromptLine("Name");
  }
  ConsoleFakes fakes;
};

TEST_F(PromptLineTest, EditingKeysShapeTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string field;
  };
  // Many cases type a marker such as X after the moves, so that the field shows both where the
  // cursor stood and whether the key overwrote or inserted. With "one two", Ctrl+Left goes to the
  // t and X replaces it, giving "one Xwo"; insert mode would have given "one Xtwo". Tab counts
  // from the start of the line, not of the row: after "ab" it adds 6 blanks to reach 8, and in
  // "abcdefghij" from the b it blanks 7 characters and leaves "ij".
  const std::vector<Case> cases = {
      {"empty line", {kEnter}, ""},
      {"typed as it was typed", {"Ab1", kEnter}, "Ab1"},
      {"overwrite is the starting mode", {"abc", kLeft, kLeft, "X", kEnter}, "aXc"},
      {"Ins inserts", {"abc", kHome, kIns, "XY", kEnter}, "XYabc"},
      {"an arrow ends insert mode", {"abc", kHome, kIns, "X", kLeft, "Y", kEnter}, "Yabc"},
      {"Right ends insert mode", {"abc", kHome, kIns, kRight, "X", kEnter}, "aXc"},
      {"Home ends insert mode", {"abc", kIns, kHome, "X", kEnter}, "Xbc"},
      {"Ctrl+Left ends insert mode", {"ab cd", kIns, kCtrlLeft, "X", kEnter}, "ab Xd"},
      {"Ctrl+Right ends insert mode", {"ab cd", kHome, kIns, kCtrlRight, "X", kEnter}, "ab Xd"},
      {"Backspace keeps insert mode", {"abc", kLeft, kIns, kBackspace, "X", kEnter}, "aXc"},
      {"Backspace at the start deletes under the cursor", {"abc", kHome, kBackspace, kEnter}, "bc"},
      {"Backspace at the end", {"abc", kBackspace, kBackspace, kEnter}, "a"},
      {"Del", {"abc", kHome, kRight, kDel, kEnter}, "ac"},
      {"Del at the end changes nothing", {"abc", kDel, kEnter}, "abc"},
      {"Ctrl+End deletes to the end", {"abcdef", kHome, kRight, kRight, kCtrlEnd, kEnter}, "ab"},
      {"Ctrl+End ends insert mode", {"abcd", kHome, kIns, kCtrlEnd, "xy", kEnter}, "xy"},
      {"Esc erases the line", {"abc", kEsc, "xy", kEnter}, "xy"},
      {"Esc ends insert mode", {"abc", kHome, kIns, kEsc, "xy", kEnd, kHome, "z", kEnter}, "zy"},
      {"Ctrl+Left to the previous word", {"one two", kCtrlLeft, "X", kEnter}, "one Xwo"},
      {"Ctrl+Left skips punctuation",
       {"one. two.", kCtrlLeft, kCtrlLeft, "X", kEnter},
       "Xne. two."},
      {"Ctrl+Right to the next word",
       {"one two three", kHome, kCtrlRight, "X", kEnter},
       "one Xwo three"},
      {"Ctrl+Right past the last word",
       {"one two", kHome, kCtrlRight, kCtrlRight, "X", kEnter},
       "one twoX"},
      // Digits are word characters, also where a word starts or is nothing else.
      {"Ctrl+Left over digits", {"ab1 2cd", kCtrlLeft, "X", kEnter}, "ab1 Xcd"},
      {"Ctrl+Right over digits", {"ab1 2cd", kHome, kCtrlRight, "X", kEnter}, "ab1 Xcd"},
      {"Ctrl+Left to a word of digits", {"12 34", kCtrlLeft, "X", kEnter}, "12 X4"},
      {"Ctrl+Right to a word of digits", {"12 34", kHome, kCtrlRight, "X", kEnter}, "12 X4"},
      {"Right at the end adds a blank", {"ab", kRight, kRight, "c", kEnter}, "ab  c"},
      {"Home and End", {"bc", kHome, kIns, "a", kEnd, "d", kEnter}, "abcd"},
      {"Tab to the next multiple of 8", {"ab", kTab, "c", kEnter}, "ab      c"},
      {"Tab on a multiple of 8 adds 8", {"abcdefgh", kTab, "i", kEnter}, "abcdefgh        i"},
      {"Tab overwrites in overwrite mode",
       {"abcdefghij", kHome, kRight, kTab, kEnter},
       "a       ij"},
      {"Tab inserts in insert mode", {"abc", kHome, kRight, kIns, kTab, kEnter}, "a       bc"},
      {"Up and function keys change nothing", {"ab", kUp, kF2, "c", kEnter}, "abc"},
      {"leading and trailing blanks go", {"   name  ", kEnter}, "name"},
      {"a quoted field keeps commas and blanks", {"  \" a, b \"  ", kEnter}, " a, b "},
      {"an unclosed quote takes the rest", {"\"abc, d ", kEnter}, "abc, d "},
      {"non-ASCII is typed as its code page byte", {"\xc3\xa9t\xc3\xa9", kEnter}, "\x82t\x82"},
  };
  for (const Case& c : cases) {
    ClearScreen();
    // A prompt that still wants keys after the script has run out makes the fake keyboard throw
    // logic_error. Catching it here names the case and lets the remaining ones run.
    try {
      EXPECT_EQ(Prompt(c.keys), c.field) << c.name;
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    // A key left over means that the line ended before the script did, even if the field happens
    // to match.
    EXPECT_TRUE(fakes.keyboard.Empty()) << c.name;
  }
}

TEST_F(PromptLineTest, EchoesTheEditedLineInPlace) {
  std::vector<std::string> screens;
  // Called at each wait before the next element is typed, so screens[0] holds the bare prompt and
  // screens[1] the row after "abcd".
  fakes.keyboard.on_wait = [&] { screens.push_back(TrimmedRow(5)); };
  // Deleting must leave no stale characters behind the shortened line.
  EXPECT_EQ(Prompt({"abcd", kHome, kDel, kDel, kEnter}), "cd");
  EXPECT_EQ(TrimmedRow(5), "Name? cd");
  // An ASSERT, because the indexing below must not run on a shorter list.
  ASSERT_GE(screens.size(), 3u);
  EXPECT_EQ(screens[0], "Name?");
  EXPECT_EQ(screens[1], "Name? abcd");
  EXPECT_EQ(TheScreen().CursorRow(), 6);
  EXPECT_EQ(TheScreen().CursorColumn(), 1);
}

TEST_F(PromptLineTest, ALongLineWrapsAndScrollsTheWindow) {
  const std::string long_text(90, 'w');
  EXPECT_EQ(Prompt({long_text, kEnter}, 24), long_text);
  // "Name? " and 74 characters fill one row; the window scrolled once for the rest, and
  // once more for the line end after Enter.
  EXPECT_EQ(TrimmedRow(22), "Name? " + std::string(74, 'w'));
  // The 90 characters split into 74 beside the prompt and 16 here. The line began on row 24, so
  // its first row has moved up two rows by the end.
  EXPECT_EQ(TrimmedRow(23), std::string(16, 'w'));
  EXPECT_EQ(TrimmedRow(24), "");
  EXPECT_EQ(TheScreen().CursorRow(), 24);

  // A line that ends exactly at column 80 makes no empty row before the next.
  ClearScreen();
  EXPECT_EQ(Prompt({std::string(74, 'v'), kEnter}, 3), std::string(74, 'v'));
  EXPECT_EQ(TheScreen().CursorRow(), 4);
  EXPECT_EQ(TheScreen().CursorColumn(), 1);
}

TEST_F(PromptLineTest, AKeyIntoColumn80OfRow24ScrollsOnlyWhenTheNextKeyComes) {
  struct Seen {
    std::string row23;
    std::string row24;
    int cursor_row;
    int cursor_column;
  };
  std::vector<Seen> seen;
  fakes.keyboard.on_wait = [&] {
    seen.push_back(
        {TrimmedRow(23), TrimmedRow(24), TheScreen().CursorRow(), TheScreen().CursorColumn()});
  };
  WriteAt(23, 1, "above");
  const std::string to_column_80(74, 'v');
  EXPECT_EQ(Prompt({to_column_80, "w", kEnter}, 24), to_column_80 + "w");
  // Three elements make three waits: seen[0] is the bare prompt, seen[1] follows the 74 characters
  // and seen[2] follows the "w".
  ASSERT_EQ(seen.size(), 3u);
  // Row 24 is full and the cursor stands past its end; nothing has scrolled yet.
  EXPECT_EQ(seen[1].row23, "above");
  EXPECT_EQ(seen[1].row24, "Name? " + to_column_80);
  EXPECT_EQ(seen[1].cursor_row, 24);
  // Column 81 stands for a full row whose wrap is still owed; 6 columns of prompt and 74
  // characters make 80.
  EXPECT_EQ(seen[1].cursor_column, 81);
  // The next key scrolls once and lands in column 1.
  EXPECT_EQ(seen[2].row23, "Name? " + to_column_80);
  EXPECT_EQ(seen[2].row24, "w");
  EXPECT_EQ(seen[2].cursor_column, 2);
  EXPECT_EQ(TrimmedRow(22), "Name? " + to_column_80);
  // Enter has scrolled once more since seen[2], moving both rows of the line up by one.
  EXPECT_EQ(TrimmedRow(23), "w");
  EXPECT_EQ(TheScreen().CursorRow(), 24);

  // Enter right after column 80 scrolls once: no empty row after the line.
  seen.clear();
  ClearScreen();
  EXPECT_EQ(Prompt({to_column_80, kEnter}, 24), to_column_80);
  // Up by one row only: Enter uses the wrap that was owed as its line end instead of adding a
  // second scroll.
  EXPECT_EQ(TrimmedRow(23), "Name? " + to_column_80);
  EXPECT_EQ(TrimmedRow(24), "");
  EXPECT_EQ(TheScreen().CursorRow(), 24);
  EXPECT_EQ(TheScreen().CursorColumn(), 1);
}

TEST_F(PromptLineTest, TheLineHoldsAt255CharactersWithTheBell) {
  const std::string full(255, 'x');
  // Four keys would lengthen the full line, and each is refused with one bell: "y" at the end,
  // Right at the end (which would add a blank), "z" in insert mode, and Tab in insert mode. Tab
  // rings once, not once for every blank it would insert.
  EXPECT_EQ(Prompt({full, "y", kRight, kHome, kIns, "z", kTab, kEnter}), full);
  EXPECT_EQ(fakes.console.bells, 4);
  // Overwriting inside a full line is not growth.
  ClearScreen();
  fakes.console.bells = 0;
  std::string overwritten = full;
  overwritten[0] = 'y';
  EXPECT_EQ(Prompt({full, kHome, "y", kEnter}), overwritten);
  EXPECT_EQ(fakes.console.bells, 0);
}

TEST_F(PromptLineTest, MoreThanOneFieldAsksAgain) {
  // The comma in the first answer makes two fields, and so does the text after the closing quote
  // in the second. Each refusal moves the prompt down 3 rows, past an empty row and the message,
  // so the prompts stand on rows 2, 5 and 8.
  EXPECT_EQ(Prompt({"a,b", kEnter, "\"x\" y", kEnter, "ok", kEnter}, 2), "ok");
  EXPECT_EQ(TrimmedRow(2), "Name? a,b");
  EXPECT_EQ(TrimmedRow(3), "");
  EXPECT_EQ(TrimmedRow(4), "Redo from start");
  EXPECT_EQ(TrimmedRow(5), "Name? \"x\" y");
  EXPECT_EQ(TrimmedRow(6), "");
  EXPECT_EQ(TrimmedRow(7), "Redo from start");
  EXPECT_EQ(TrimmedRow(8), "Name? ok");
}

TEST_F(PromptLineTest, CtrlCBreaksOutAndEndsTheRun) {
  struct Closed : OpenFile {
    void CloseFile() override { closed = true; }
    void AbandonFile() override { abandoned = true; }
    bool closed = false;
    bool abandoned = false;
  } file;
  RegisterOpenFile(&file);
  try {
    // The two Left keys put the cursor on the "b", yet "*Break*" must appear after the "c":
    // breaking out may not overwrite the echoed line. The last "k" answers the final wait.
    Prompt({"abc", kLeft, kLeft, "\x03", "k"});
    ADD_FAILURE() << "the break key did not end the run";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);  // the user's choice, not a failure
  }
  EXPECT_EQ(TrimmedRow(5), "Name? abc*Break*");
  EXPECT_EQ(TrimmedRow(6), "Hit any key to return to system");
  // The file is abandoned although the status is 0, since a break leaves an output as incomplete
  // as a failure does.
  EXPECT_TRUE(file.abandoned);
  EXPECT_FALSE(file.closed);
  EXPECT_TRUE(fakes.keyboard.Empty()) << "the final key was not waited for";
}

TEST_F(PromptLineTest, KeysWhoseTrapIsOnNeverReachTheLine) {
  KeyTrapOn(trap::kF1);
  EXPECT_EQ(Prompt({"ab", "\x1bOP", "c", kEnter}), "abc");
  // The trapped key stays pending rather than being dropped, while the line goes on as if it had
  // not been pressed.
  EXPECT_NE(OldestPendingTrap(), 0u);
  KeyTrapOff(trap::kF1);
}

}  // namespace
}  // namespace halfcell
