/*
 * Checks how a failed run ends: the text that the fatal report leaves on the screen, and how it
 * treats an open file, the keyboard and the exit status. A test sets up the cursor, keys or traps
 * through the fakes, calls FatalErrorReport, and then reads the screen model and the fakes. The
 * report leaves by throwing ProgramExit, so the checks on the aftermath come after the catch.
 */
#include "shell/fatal_report.h"

#include <gtest/gtest.h>

#include <string>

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

struct RecordingFile : OpenFile {
  void CloseFile() override { closed = true; }
  void AbandonFile() override { abandoned = true; }
  bool closed = false;
  bool abandoned = false;
};

class FatalReportTest : public test_support::FreshRunTest {
 protected:
  ConsoleFakes fakes;
};

TEST_F(FatalReportTest, ReportsAtTheCursorThenWaitsForANewKey) {
  RecordingFile file;
  RegisterOpenFile(&file);
  WriteAt(5, 1, "Base name? nosuch", Ending::kNone);
  fakes.keyboard.Type("typed ahead");
  bool discarded_before_wait = false;
  std::uint64_t slept_before_wait = 0;
  // Runs when the report waits for a key, so it can record what had already happened by then, and
  // only afterwards types the key that ends the wait.
  fakes.keyboard.on_wait = [&] {
    discarded_before_wait = fakes.keyboard.discards == 1;
    slept_before_wait = fakes.clock.slept_ms;
    fakes.keyboard.Type("k");
    fakes.keyboard.on_wait = nullptr;
  };
  try {
    FatalErrorReport(Failure{53, "OpenSurvey"});
    ADD_FAILURE() << "the report did not end the run";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, kFailedRunStatus);  // a script can tell that the run failed
  }
  EXPECT_EQ(TrimmedRow(5), "Base name? nosuch");
  // The prompt left the cursor in the middle of row 5, so the report has to start on a fresh row.
  EXPECT_EQ(TrimmedRow(6), "File not found in OpenSurvey");
  EXPECT_EQ(TrimmedRow(7), "");
  EXPECT_EQ(TrimmedRow(8), "Hit any key to return to system");
  EXPECT_EQ(TheScreen().CursorRow(), 9);
  EXPECT_EQ(TheScreen().CursorColumn(), 1);
  // An output that the failure interrupted must not be put in place by a close.
  EXPECT_TRUE(file.abandoned);
  EXPECT_FALSE(file.closed);
  EXPECT_TRUE(discarded_before_wait);
  EXPECT_GT(slept_before_wait, 0u);
  EXPECT_TRUE(fakes.keyboard.Empty());
  EXPECT_EQ(PollKey(), "") << "the typed-ahead keys were not discarded";
}

TEST_F(FatalReportTest, RedirectedConsoleEndsWithoutWaiting) {
  fakes.console.redirected = true;
  MoveCursor(10, 4);
  // The fake keyboard throws if anything waits for a key, which would escape as logic_error.
  EXPECT_THROW(FatalErrorReport(Failure{999, "Step"}), ProgramExit);
  EXPECT_EQ(TrimmedRow(11), "Unprintable error in Step");
  EXPECT_EQ(TrimmedRow(12), "");
  EXPECT_EQ(fakes.keyboard.waits, 0);
}

TEST_F(FatalReportTest, ATrappedKeyEndsTheFinalWait) {
  KeyTrapDefine(trap::kEsc, 0, platform::scan::kEsc);
  KeyTrapOn(trap::kF1);
  KeyTrapOn(trap::kEsc);
  // This is F1, whose sequence begins with the Esc byte while both traps are on; it must be taken
  // whole and leave neither trap pending.
  fakes.keyboard.TypeInTurns({"\x1bOP"});
  EXPECT_THROW(FatalErrorReport(Failure{57, "ReadChunk"}), ProgramExit);
  EXPECT_TRUE(fakes.keyboard.Empty());
  EXPECT_EQ(OldestPendingTrap(), 0u);
}

}  // namespace
}  // namespace halfcell
