// The run's one reset: every part of the run state, left as a run leaves it, comes back as a
// fresh run has it. A part that the reset forgets shows here, not as a test elsewhere that
// fails only after another has run before it.
#include "reception/run_state.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>

#include "devices/terminal_console.h"
#include "devices/terminal_session.h"
#include "grid/records.h"
#include "ground/failure.h"
#include "reception/events.h"
#include "reception/reception.h"
#include "shell/console_operations.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/signals.h"
#include "survey/split_capture.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

int f1_routine_runs = 0;
void CountF1() { ++f1_routine_runs; }
void NoSerialRoutine() {}

TEST(RunStateTest, TheResetPutsEveryPartBackAsAFreshRunHasIt) {
  test_support::ConsoleFakes fakes;
  test_support::FakeFiles disk;
  ResetRunState();
  // A failure with nothing wired comes back to the test rather than to the fatal report.
  WireFatalErrorReport(nullptr);

  // A split that fails half-way leaves its note.
  disk.Set("capture.tmp", "ZZZ\r\n-1\r\n-57328\r\n\x1a");
  {
    InputFile capture("capture.tmp");
    EXPECT_THROW(SplitSurveys(capture, [](std::string_view) {}), Failure);
  }
  ASSERT_TRUE(SplitInProgress());

  ArmErrorHandler([](const Failure&) {});
  // A step whose scope outlives the reset: a fresh run starts outside every step.
  const StepScope step("ReadChunk");
  ConsoleWaitBound() = {123456, 5000};
  Conversion().TokenTable.push_back("-250");
  Conversion().Counters.nx = 4;
  Conversion().Grid.nx = 3;
  Conversion().Grid.cells.assign(16, 1.0f);
  Conversion().ConvertOnlyFlag = 1;
  ReceptionState& reception = Reception();
  reception.PortNumber = 2;
  reception.ReceptionAborted = true;
  reception.EndReceived = true;
  reception.ChunkCounter = 7;
  reception.capture_file_name = "14_05_09.tmp";
  reception.CaptureFile = OutputFile::CreateNewInPlace("14_05_09.tmp");
  SerialEventSetRoutine(NoSerialRoutine);
  SerialEventOn();
  WriteAt(3, 7, "title");
  KeyTrapSetRoutine(platform::trap::kF1, CountF1);
  KeyTrapOn(platform::trap::kF1);
  test_support::RaiseSignal(SIGTERM);
  test_support::RaiseSignal(SIGWINCH);
  ASSERT_EQ(disk.open_handles, 1);

  ResetRunState();

  EXPECT_EQ(Failures().active_handler, nullptr);
  EXPECT_FALSE(Failures().handler_running);
  EXPECT_TRUE(Failures().open_files.empty());
  EXPECT_STREQ(CurrentStep(), "Main");
  EXPECT_EQ(ConsoleWaitBound().deadline_ms, 0u);
  EXPECT_EQ(ConsoleWaitBound().silence_limit_ms, 0u);
  EXPECT_FALSE(SplitInProgress());
  EXPECT_EQ(Conversion().TokenTable.size(), 0u);
  EXPECT_EQ(Conversion().Counters.nx, 0.0f);
  EXPECT_EQ(Conversion().Grid.nx, 0);
  EXPECT_TRUE(Conversion().Grid.cells.empty());
  EXPECT_EQ(Conversion().ConvertOnlyFlag, 0);
  EXPECT_EQ(reception.PortNumber, 1);
  EXPECT_FALSE(reception.ReceptionAborted);
  EXPECT_FALSE(reception.EndReceived);
  EXPECT_EQ(reception.ChunkCounter, 1);
  EXPECT_TRUE(reception.capture_file_name.empty());
  EXPECT_EQ(reception.CaptureFile, nullptr);
  // The capture was let go through the file service, and what reached it is kept.
  EXPECT_EQ(disk.open_handles, 0);
  EXPECT_TRUE(disk.Exists("14_05_09.tmp"));
  EXPECT_FALSE(SerialEventIsOn());
  EXPECT_EQ(SerialEventRoutine(), nullptr);
  EXPECT_EQ(TheScreen().Dump(), platform::Screen().Dump());
  // The signals are forgotten: no ending one, and no redraw waiting.
  EXPECT_EQ(platform::EndingSignalNumber(), 0);
  const platform::SignalNotes notes = platform::TakeSignalNotes();
  EXPECT_EQ(notes.ending, 0);
  EXPECT_FALSE(notes.redraw);
  // F1 is a key again, not the trap of the run before.
  fakes.keyboard.Type("\x1bOP");
  EXPECT_NE(PollKey(), "");
  EXPECT_EQ(f1_routine_runs, 0);
}

}  // namespace
}  // namespace halfcell
