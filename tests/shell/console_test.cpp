/*
 * Exercises screen output, key input, key traps, pauses and signal handling against a fake
 * console, keyboard and clock, so that no test needs a real terminal or real time. A test types
 * bytes or key presses into the fake keyboard, lets PumpKeyboard, PollKey or a wait take them in,
 * and then looks at the screen rows, the cursor, the routines that ran or the number of presents.
 * Trapped keys take a second path: they stay pending until the test runs them, and their routines
 * report through file-level pointers. Noted signals outlive the call that meets them, so the
 * signal tests have to forget them.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "devices/terminal_session.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "shell/console_operations.h"
#include "shell/screen_channel.h"
#include "support/checks.h"
#include "support/fake_console.h"
#include "support/signals.h"

namespace halfcell {
namespace {

namespace trap = platform::trap;
using test_support::TrimmedRow;

using platform::kAltBit;
using platform::kCtrlBit;
using platform::KeyPress;
using platform::kShiftBits;
namespace scan = platform::scan;
using test_support::ConsoleFakes;

// Rows and columns count from 1. Column 81 is a possible value: it means the row is full and the
// next character has yet to wrap.
struct Cursor {
  int row;
  int column;
  bool operator==(const Cursor&) const = default;
};
Cursor CursorNow() { return {TheScreen().CursorRow(), TheScreen().CursorColumn()}; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Cursor;
// a failed comparison then prints as "5,81".
void PrintTo(const Cursor& c, std::ostream* os) { *os << c.row << "," << c.column; }

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleFakes fakes;
};

// A text longer than the room left on its row starts on the next one, and wraps only if it is over
// a whole row long. After "xyz" 77 columns are left: 77 characters stay and leave the cursor at
// column 81, 78 move down to row 6.
TEST_F(ConsoleTest, WriteTextPlacesTextByTheFitRule) {
  const std::string k63(63, 'a');
  const std::string k78(78, 'b');
  const std::string k80(80, 'c');
  const std::string k100(100, 'd');
  struct Case {
    const char* name;
    std::string before;  // written first at row 5, column `column`, without a line end
    int column;
    std::string text;
    Ending ending;
    std::vector<std::string> rows5to7;
    Cursor cursor;
  };
  const std::vector<Case> cases = {
      {"63 characters at column 7 stay on one row",
       "",
       7,
       k63,
       Ending::kNone,
       {std::string(6, ' ') + k63, "", ""},
       {5, 70}},
      {"a text longer than the room left starts on the next row",
       "xyz",
       1,
       k78,
       Ending::kNone,
       {"xyz", k78, ""},
       {6, 79}},
      {"a text that fits exactly stays",
       "xyz",
       1,
       std::string(77, 'e'),
       Ending::kNone,
       {"xyz" + std::string(77, 'e'), "", ""},
       {5, 81}},
      {"over 80 characters from column 1 wrap",
       "",
       1,
       k100,
       Ending::kNone,
       {std::string(80, 'd'), std::string(20, 'd'), ""},
       {6, 21}},
      {"a full row and a line end leave no empty row",
       "",
       1,
       k80,
       Ending::kLineEnd,
       {k80, "", ""},
       {6, 1}},
      {"after a full row the next text starts the next row",
       k80,
       1,
       "x",
       Ending::kNone,
       {k80, "x", ""},
       {6, 2}},
      {"a line end after a short text",
       "",
       10,
       "ab",
       Ending::kLineEnd,
       {"         ab", "", ""},
       {6, 1}},
  };
  for (const Case& c : cases) {
    ClearScreen();
    MoveCursor(5, c.column);
    // Written in a call of its own, so that the text under test meets a partly filled row and the
    // fit rule has to decide.
    if (!c.before.empty()) WriteText(c.before, Ending::kNone);
    WriteText(c.text, c.ending);
    EXPECT_EQ((std::vector<std::string>{TrimmedRow(5), TrimmedRow(6), TrimmedRow(7)}), c.rows5to7)
        << c.name;
    EXPECT_EQ(CursorNow(), c.cursor) << c.name;
  }
}

TEST_F(ConsoleTest, ALineEndOnRow24ScrollsTheWindowAndKeepsRow25) {
  WriteAt(1, 1, "first");
  WriteAt(2, 1, "second");
  // Written without a line end, so that it is still on row 24 when ScreenLineEnd scrolls it to row
  // 23.
  WriteAt(24, 1, "last", Ending::kNone);
  MoveCursor(25, 1);
  TheScreen().Put('S');  // row 25 is the status row, outside the text window
  MoveCursor(24, 5);
  ScreenLineEnd();
  EXPECT_EQ(TrimmedRow(1), "second");
  EXPECT_EQ(TrimmedRow(23), "last");
  EXPECT_EQ(TrimmedRow(24), "");
  EXPECT_EQ(TrimmedRow(25), "S");
  EXPECT_EQ(CursorNow(), (Cursor{24, 1}));

  // Writing through the bottom keeps scrolling one row per line end.
  WriteText("a", Ending::kLineEnd);
  // Each text is written on row 24 and its line end lifts it to 23; the second line end lifts "a"
  // once more, to 22.
  WriteText("b", Ending::kLineEnd);
  EXPECT_EQ(TrimmedRow(22), "a");
  EXPECT_EQ(TrimmedRow(23), "b");
  EXPECT_EQ(TrimmedRow(25), "S");

  // Clearing covers the text window, rows 1 to 24, and leaves the status row as it is.
  ClearScreen();
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(TrimmedRow(row), "") << row;
  EXPECT_EQ(TrimmedRow(25), "S");
  EXPECT_EQ(CursorNow(), (Cursor{1, 1}));
}

TEST_F(ConsoleTest, MoveCursorRefusesPlacesOffTheScreen) {
  // Rows run from 1 to 25 and columns from 1 to 80. The pairs lie just outside each of the four
  // limits, with one negative row added.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, 5}}) {
    try {
      MoveCursor(row, column);
      ADD_FAILURE() << row << "," << column << " accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, err::kIllegalFunctionCall);
    }
  }
  MoveCursor(25, 80);
  EXPECT_EQ(CursorNow(), (Cursor{25, 80}));
}

TEST_F(ConsoleTest, TheScreenChannelCountsColumnsFromTheCursor) {
  MoveCursor(4, 11);
  // The print column is the number of columns before the cursor, so it counts from 0: screen
  // column 11 gives 10.
  EXPECT_EQ(ScreenChannel().PrintColumn(), 10);
  EXPECT_EQ(ScreenChannel().LineWidth(), 80);
  ScreenChannel().PutChar('7');
  ScreenChannel().PutLineEnd();
  EXPECT_EQ(TrimmedRow(4), std::string(10, ' ') + "7");
  EXPECT_EQ(CursorNow(), (Cursor{5, 1}));
}

TEST_F(ConsoleTest, PollKeyReturnsKeysInTheirTextForms) {
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(PollKey(), "");
  // The byte 7f comes out as a backspace, ESC O P as F1 and ESC [ D as cursor left. The two
  // special keys become a NUL followed by their scan code, 3b and 4b, which is why the expected
  // strings need an explicit length.
  fakes.keyboard.Type("aA\r\x7f\t\x1bOP\x1b[D");
  const std::vector<std::string> expected = {
      "a", "A", "\r", "\b", "\t", std::string("\0\x3b", 2), std::string("\0\x4b", 2)};
  for (const std::string& key : expected) EXPECT_EQ(PollKey(), key);
  EXPECT_EQ(PollKey(), "");

  // A lone ESC may be the start of a longer sequence, so it is held back for 50 ms: after 49 there
  // is still no key, after 50 it counts as the Esc key.
  fakes.keyboard.Type("\x1b");
  EXPECT_EQ(PollKey(), "");
  fakes.clock.Advance(49);
  EXPECT_EQ(PollKey(), "");
  fakes.clock.Advance(1);
  EXPECT_EQ(PollKey(), "\x1b");
}

TEST_F(ConsoleTest, WaitForAnyKeyResolvesALoneEscWithoutAnotherKey) {
  // Nothing in the test advances the clock, so the wait itself has to let the 50 ms of a lone ESC
  // run out rather than block for a second byte.
  fakes.keyboard.Type("\x1b");
  EXPECT_EQ(WaitForAnyKey(), "\x1b");
  EXPECT_GE(fakes.clock.now_ms, 1050u);
}

TEST_F(ConsoleTest, DiscardTypeaheadDropsKeysAlreadyRead) {
  fakes.keyboard.Type("ab");
  // The pump moves "ab" out of the keyboard into the program's own buffer, while "c" stays in the
  // keyboard. The discard has to empty both places.
  PumpKeyboard();
  fakes.keyboard.Type("c");
  DiscardTypeahead();
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(fakes.keyboard.discards, 1);
}

// Trap routines record what ran, in order.
std::vector<std::string>* runs = nullptr;
// A trap routine takes no arguments, so it reaches the fixture's list through the runs pointer,
// which is set only between SetUp and TearDown.
void OnF1() { runs->push_back("F1"); }
void OnEsc() { runs->push_back("Esc"); }

class KeyTrapTest : public ConsoleTest {
 protected:
  void SetUp() override {
    runs = &ran;
    // Esc is defined twice, with Caps Lock on and with no shift state, and both lead to the same
    // routine. These definitions match the shift state, so Ctrl+Esc passes as an ordinary key,
    // while F1 needs no definition and is caught in any state.
    KeyTrapDefine(trap::kCapsLockEsc, platform::kCapsLockBit, scan::kEsc);
    KeyTrapDefine(trap::kEsc, 0, scan::kEsc);
    KeyTrapSetRoutine(trap::kF1, OnF1);
    KeyTrapSetRoutine(trap::kCapsLockEsc, OnEsc);
    KeyTrapSetRoutine(trap::kEsc, OnEsc);
    for (int number : {trap::kF1, trap::kCapsLockEsc, trap::kEsc}) KeyTrapOn(number);
  }
  // The list is a member and goes with the fixture, so the pointer must not outlive it.
  void TearDown() override { runs = nullptr; }
  // One trap runs per turn and the queue is looked at again, so an event that becomes pending
  // because of a routine is run too.
  void RunAllPending() {
    while (OldestPendingTrap() != 0) RunOldestPendingTrap();
  }
  std::vector<std::string> ran;
};

TEST_F(KeyTrapTest, CatchesEscAloneAndF1InAnyShiftState) {
  struct Case {
    const char* name;
    KeyPress key;
    std::string reaches_buffer;  // "" when caught
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"Esc alone", {27, scan::kEsc, 0}, "", {"Esc"}},
      {"Ctrl+Esc is an ordinary key", {27, scan::kEsc, kCtrlBit}, "\x1b", {}},
      {"Shift+Esc is an ordinary key", {27, scan::kEsc, kShiftBits}, "\x1b", {}},
      {"Alt+Esc is not Esc", {27, scan::kEsc, kAltBit}, std::string("\0\x01", 2), {}},
      {"F1", {0, scan::kF1, 0}, "", {"F1"}},
      {"Shift+F1 is caught as F1", {0, scan::kF1, kShiftBits}, "", {"F1"}},
      {"Ctrl+Alt+F1 too", {0, scan::kF1, kCtrlBit | kAltBit}, "", {"F1"}},
      {"F2 is not trapped", {0, scan::kF1 + 1, 0}, std::string("\0\x3c", 2), {}},
  };
  for (const Case& c : cases) {
    ran.clear();
    // Press hands over a key with its scan code and shift state, which lets the cases tell
    // Shift+F1 or Ctrl+Esc apart from the plain keys.
    fakes.keyboard.Press(c.key);
    PumpKeyboard();
    fakes.clock.Advance(50);
    // A caught key must not show up here as well: it goes either to the buffer or to its routine,
    // which runs only at the call below.
    EXPECT_EQ(PollKey(), c.reaches_buffer) << c.name;
    RunAllPending();
    EXPECT_EQ(ran, c.ran) << c.name;
  }
}

TEST_F(KeyTrapTest, PendingEventsRunOneAtATimeInTheOrderTheyCame) {
  fakes.keyboard.Type("\x1bOP");  // F1
  PumpKeyboard();
  fakes.keyboard.Type("\x1b");  // Esc
  PumpKeyboard();
  // The ESC becomes a key press only after its 50 ms, and it takes another pump after that to make
  // it a pending event behind F1.
  fakes.clock.Advance(50);
  PumpKeyboard();
  const std::uint64_t f1 = OldestPendingTrap();
  ASSERT_NE(f1, 0u);
  RunOldestPendingTrap();
  EXPECT_EQ(ran, std::vector<std::string>{"F1"});
  EXPECT_GT(OldestPendingTrap(), f1);
  RunOldestPendingTrap();
  EXPECT_EQ(ran, (std::vector<std::string>{"F1", "Esc"}));
  EXPECT_EQ(OldestPendingTrap(), 0u);
  // Event sequence numbers are shared with other event sources and only grow.
  EXPECT_GT(NextEventSequence(), f1 + 1);
}

TEST_F(KeyTrapTest, TurningATrapOffDiscardsItsPendingPressAndFreesTheKey) {
  fakes.keyboard.Type("\x1bOP");
  PumpKeyboard();
  ASSERT_NE(OldestPendingTrap(), 0u);
  // Turning the trap off does two things: the press already pending is dropped, and the next F1
  // arrives through PollKey like any other key.
  KeyTrapOff(trap::kF1);
  EXPECT_EQ(OldestPendingTrap(), 0u);
  fakes.keyboard.Type("\x1bOP");
  EXPECT_EQ(PollKey(), std::string("\0\x3b", 2));
  KeyTrapOn(trap::kF1);
  fakes.keyboard.Type("\x1bOP\x1bOP");  // two presses before a service point: one event
  PumpKeyboard();
  RunAllPending();
  // One run also shows that the press dropped by KeyTrapOff did not come back when the trap was
  // turned on again.
  EXPECT_EQ(ran, std::vector<std::string>{"F1"});
}

test_support::FakeKeyboard* again_keyboard = nullptr;
int again_runs = 0;
bool again_turn_off = false;
// Presses its own key during its first run. The second run returns at once, as a press on every
// run would keep RunAllPending going for ever.
void PressF1AgainWhileRunning() {
  ++again_runs;
  if (again_runs > 1) return;
  again_keyboard->Type("\x1bOP");
  PumpKeyboard();
  // The routine's own press waits until the routine has returned.
  EXPECT_EQ(OldestPendingTrap(), 0u);
  if (again_turn_off) KeyTrapOff(trap::kF1);
}

TEST_F(KeyTrapTest, APressDuringItsOwnRoutineRunsItOnceMoreIfStillOn) {
  again_keyboard = &fakes.keyboard;
  KeyTrapSetRoutine(trap::kF1, PressF1AgainWhileRunning);
  for (bool turn_off : {false, true}) {
    again_runs = 0;
    again_turn_off = turn_off;
    // Turned on in each round, so that the outcome does not depend on the state the round before
    // left behind.
    KeyTrapOn(trap::kF1);
    fakes.keyboard.Type("\x1bOP");
    PumpKeyboard();
    RunAllPending();
    // Still on, the press held during the first run becomes pending when the routine returns,
    // which makes two runs; turned off inside the routine, it is dropped and one run remains.
    EXPECT_EQ(again_runs, turn_off ? 1 : 2) << (turn_off ? "turned off" : "still on");
  }
}

TEST_F(ConsoleTest, PausePromptShowsItsTextWaitsForAnyKeyAndClears) {
  const std::vector<std::string> ending_keys = {"\r", "x", "\x1bOP", "\x1b[B", "\x1b"};
  for (const std::string& key : ending_keys) {
    WriteAt(3, 1, "status");
    std::string shown;
    fakes.keyboard.on_wait = [&] {
      // The prompt has to be read during the wait, because PausePrompt clears the screen before it
      // returns.
      shown = TrimmedRow(20);
      fakes.clock.Advance(100);
      fakes.keyboard.Type(key);
      fakes.keyboard.on_wait = nullptr;
    };
    PausePrompt();
    EXPECT_EQ(shown, std::string(15, ' ') + "HIT ANY KEY TO CONTINUE");
    // Nothing but blanks and line ends may be left, so the "status" written before the pause is
    // gone as well.
    EXPECT_EQ(TheScreen().Dump().find_first_not_of(" \n"), std::string::npos);
    EXPECT_EQ(PollKey(), "") << "the key that ended the pause was not discarded";
  }
}

TEST_F(KeyTrapTest, APauseIsNotEndedByATrappedKey) {
  // Each wait gets one of the strings. F1 goes to its trap and the pause waits on, so it takes the
  // y to end it.
  fakes.keyboard.TypeInTurns({"\x1bOP", "y"});
  PausePrompt();
  EXPECT_TRUE(fakes.keyboard.Empty());
  EXPECT_TRUE(ran.empty()) << "the routine waits for a service point";
  RunAllPending();
  EXPECT_EQ(ran, std::vector<std::string>{"F1"});
}

TEST_F(ConsoleTest, TheScreenIsPresentedBeforeEveryWait) {
  fakes.keyboard.TypeInTurns({"k"});
  const int before = fakes.console.presents;
  // Even a poll that returns at once counts as a wait here and has to bring the terminal up to
  // date.
  PollKey();
  EXPECT_GT(fakes.console.presents, before);
  const int at_wait = fakes.console.presents;
  WaitForAnyKey();
  EXPECT_GT(fakes.console.presents, at_wait);
}

TEST_F(ConsoleTest, WritesReachTheTerminalAtMostOnceAnInterval) {
  // A first write shows at once, whenever it comes.
  const int before = fakes.console.presents;
  WriteAt(12, 10, "opening file File_1.raw");
  EXPECT_EQ(fakes.console.presents, before + 1);
  // Writes within the interval are held back, also at a checkpoint of a long loop...
  for (int n = 2; n <= 50; ++n) WriteAt(12, 10, "opening file File_" + std::to_string(n) + ".raw");
  // One millisecond short of the interval, so the checkpoint must still hold the 49 later writes
  // back.
  fakes.clock.Advance(kPresentIntervalMs - 1);
  ConsoleCheckpoint();
  EXPECT_EQ(fakes.console.presents, before + 1);
  // ...until the interval is over: then the checkpoint shows the latest text.
  fakes.clock.Advance(1);
  ConsoleCheckpoint();
  EXPECT_EQ(fakes.console.presents, before + 2);
  // The writes that were held back are not replayed one by one: a single present shows the last of
  // them.
  EXPECT_NE(fakes.console.presented.back().find("File_50.raw"), std::string::npos);
  // Nothing new to show: a checkpoint leaves the terminal alone.
  fakes.clock.Advance(kPresentIntervalMs);
  ConsoleCheckpoint();
  EXPECT_EQ(fakes.console.presents, before + 2);
  // A write after a quiet interval shows at once again; a wait always shows.
  WriteAt(12, 10, "creating File_50.dat");
  EXPECT_EQ(fakes.console.presents, before + 3);
  // The write before it has just been shown, so this one is held back by the interval and only the
  // wait brings it out.
  WriteAt(12, 10, "creating File_50.grd");
  fakes.keyboard.TypeInTurns({"k"});
  WaitForAnyKey();
  EXPECT_NE(fakes.console.presented.back().find("File_50.grd"), std::string::npos);
}

class ConsoleSignalTest : public ConsoleTest {
 protected:
  // Noted signals belong to the process, not to the fixture. Left behind, an ending signal would
  // be thrown in whichever test next reached a checkpoint.
  ~ConsoleSignalTest() override { platform::ForgetNotedSignals(); }
};

TEST_F(ConsoleSignalTest, AnEndingSignalIsThrownAtEveryLaterCheckpointAndWait) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    ConsoleCheckpoint();  // nothing noted: nothing happens
    test_support::RaiseSignal(signal_number);
    try {
      ConsoleCheckpoint();
      ADD_FAILURE() << "no EndingSignal";
    } catch (const platform::EndingSignal& ending) {
      EXPECT_EQ(ending.number, signal_number);
    }
    // It stays noted, so the run cannot carry on past any other point either.
    fakes.keyboard.Type("k");
    // A key is ready to be read, yet the noted signal comes first.
    EXPECT_THROW(PollKey(), platform::EndingSignal);
    EXPECT_THROW(WaitForInput(-1, -1), platform::EndingSignal);
    // Without this the checkpoint at the start of the next round would throw.
    platform::ForgetNotedSignals();
  }
}

TEST_F(ConsoleSignalTest, AfterAStopOrAResizeTheWholeScreenIsDrawnAgain) {
  WriteAt(3, 7, "title");
  for (int signal_number : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(signal_number);
    const int redraws = fakes.console.redraws;
    // The signal comes while the program waits for a key: the wait wakes and redraws.
    bool signalled = false;
    // The first wait gets a signal and no key, so it has to wake, redraw and wait again; only the
    // second wait gets the key that ends it.
    fakes.keyboard.on_wait = [&] {
      if (signalled) {
        fakes.keyboard.Type("k");
      } else {
        test_support::RaiseSignal(signal_number);
        signalled = true;
      }
    };
    EXPECT_EQ(WaitForAnyKey(), "k");
    EXPECT_EQ(fakes.console.redraws, redraws + 1);
    EXPECT_NE(fakes.console.presented.back().find("title"), std::string::npos);
  }
}

TEST_F(ConsoleSignalTest, ATooSmallTerminalIsWaitedForUntilResizedOrQ) {
  // Resized: the wait ends without a key, keys typed meanwhile other than q are dropped.
  fakes.console.large_enough = false;
  fakes.keyboard.TypeInTurns({"2", "x"});
  // Once both keys are used up, the terminal grows and SIGWINCH wakes the wait, which then ends
  // without a key.
  fakes.keyboard.on_wait = [&] {
    if (!fakes.keyboard.Empty()) return;
    fakes.console.large_enough = true;
    test_support::RaiseSignal(SIGWINCH);
  };
  AwaitRoomyConsole();
  EXPECT_GE(fakes.console.presents, 1);
  EXPECT_EQ(fakes.console.redraws, 1);
  fakes.keyboard.on_wait = nullptr;
  // The "2" and the "x" were swallowed by the wait and must not reach the program as input.
  EXPECT_EQ(PollKey(), "");

  // q ends the run before anything is shown.
  for (const char* q : {"q", "Q"}) {
    fakes.console.large_enough = false;
    fakes.keyboard.TypeInTurns({"1", q});
    EXPECT_THROW(AwaitRoomyConsole(), ProgramExit) << q;
  }

  // Large enough from the start: no wait at all.
  fakes.console.large_enough = true;
  const int waits = fakes.keyboard.waits;
  AwaitRoomyConsole();
  EXPECT_EQ(fakes.keyboard.waits, waits);
}

TEST_F(ConsoleSignalTest, CtrlCEndsTheRunAsSigintOnlyWhereTheWaitGivesItNoMeaning) {
  // Elsewhere it is a key like any other (the line input's break key, a pause's any key).
  fakes.keyboard.Type("\x03");
  EXPECT_EQ(WaitForAnyKey(), "\x03");
  // No signal may be noted for the key, or the next checkpoint would end the run.
  EXPECT_EQ(platform::EndingSignalNumber(), 0);
  {
    // The object changes the meaning of Ctrl+C for as long as it lives, so the braces mark the
    // waits it applies to.
    CtrlCEndsRun ctrl_c;
    fakes.keyboard.Type("\x03");
    try {
      WaitForAnyKey();
      ADD_FAILURE() << "Ctrl+C did not end the wait";
    } catch (const platform::EndingSignal& ending) {
      EXPECT_EQ(ending.number, SIGINT);
    }
    // The key is noted just as a real SIGINT would be, so later checkpoints end the run too, even
    // after the scope is left.
    EXPECT_EQ(platform::EndingSignalNumber(), SIGINT);
  }
  // The noted SIGINT outlives the scope and would make the wait below throw instead of returning
  // the key.
  platform::ForgetNotedSignals();
  // The scope has ended: a key again.
  fakes.keyboard.Type("\x03");
  EXPECT_EQ(WaitForAnyKey(), "\x03");

  // The small-terminal wait is such a wait.
  fakes.console.large_enough = false;
  fakes.keyboard.Type("\x03");
  // No CtrlCEndsRun is set up here: the wait for a larger terminal gives Ctrl+C this meaning by
  // itself.
  EXPECT_THROW(AwaitRoomyConsole(), platform::EndingSignal);
  platform::ForgetNotedSignals();
}

}  // namespace
}  // namespace halfcell
