// The reception played through with a scripted port, keyboard and disk: what the screen shows
// in each state, what the capture file holds, and how every way out of a reception ends.
#include "reception/reception.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "devices/serial.h"
#include "devices/terminal_session.h"
#include "ground/failure.h"
#include "reception/reception_face.h"
#include "shell/console_operations.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/fake_serial.h"
#include "support/program_state.h"
#include "support/screen_text.h"
#include "support/signals.h"
#include "survey/split_command.h"

namespace halfcell {
namespace {

using test_support::ConsoleFakes;
using test_support::FakeFiles;
using test_support::FakeKeyboard;
using test_support::FakeSerial;
using test_support::FakeSerialExhausted;
using test_support::Placed;
using test_support::ScreenWith;

const std::string kF1 = "\x1bOP";
const std::string kEsc = "\x1b";
// 14:05:09, the time every capture of these tests is created at.
constexpr double kCreationTime = 14 * 3600 + 5 * 60 + 9;
const std::string kCaptureName = "14_05_09.tmp";

enum class Ended {
  kProgramEnded,     // EndProgram or the fatal report
  kWaitedForKey,     // asked for a key nobody will type (the port prompt after a restart)
  kWaitedForLogger,  // kept waiting after the scripted transmission was spent
};

class ReceptionTest : public test_support::FreshRunTest {
 protected:
  ReceptionTest() {
    fakes.clock.now_ms = 0;
    fakes.clock.seconds_since_midnight = kCreationTime;
    // The user: answers the port prompt with the next of port_keys, and any pause with "x",
    // noting what the screen showed and whether the capture file was still there.
    fakes.keyboard.on_wait = [this] {
      if (TheScreen().RowText(20).find(" HIT ANY KEY TO CONTINUE") != std::string::npos) {
        pauses.push_back({TheScreen().Dump(), disk.Exists(kCaptureName)});
        fakes.keyboard.Type("x");
      } else if (TheScreen().RowText(12).starts_with(
                     "         Select Communications port 1 or 2") &&
                 !port_keys.empty()) {
        ++port_prompts;
        fakes.keyboard.Type(port_keys.front());
        port_keys.pop_front();
      }
    };
  }

  Ended Run() {
    try {
      ReceiveFromLogger();
    } catch (const ProgramExit&) {
      return Ended::kProgramEnded;
    } catch (const FakeSerialExhausted&) {
      return Ended::kWaitedForLogger;
    } catch (const std::logic_error&) {
      return Ended::kWaitedForKey;
    }
  }

  // A key pressed at this point of the transmission.
  void PressDuringTransmission(const std::string& bytes) {
    serial.ScriptAction([this, bytes] { fakes.keyboard.Type(bytes); });
  }
  void SnapshotScreen() {
    serial.ScriptAction([this] { snapshots.push_back(TheScreen().Dump()); });
  }

  struct Pause {
    std::string screen;
    bool capture_on_disk;
  };

  ConsoleFakes fakes;
  FakeSerial serial;
  FakeFiles disk;
  std::deque<std::string> port_keys{"1"};
  int port_prompts = 0;
  std::vector<Pause> pauses;
  std::vector<std::string> snapshots;
};

TEST(CaptureFileName, RoundsTheTimeOfDayToTheNearestSecond) {
  struct Case {
    double seconds;
    const char* name;
  } cases[] = {
      {14 * 3600 + 5 * 60 + 9, "14_05_09.tmp"},     {14 * 3600 + 5 * 60 + 9.49, "14_05_09.tmp"},
      {10 * 3600 + 15 * 60 + 59.6, "10_16_00.tmp"}, {9 * 3600 + 59 * 60 + 59.5, "10_00_00.tmp"},
      {23 * 3600 + 59 * 60 + 59.5, "00_00_00.tmp"}, {0.2, "00_00_00.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptureFileNameAt(c.seconds), c.name) << c.seconds;
}

// A capture kept from an earlier run, and another reception's of the same second, are never
// replaced: this reception takes the next free suffix, and the split uses that name.
TEST_F(ReceptionTest, ACaptureNameThatIsTakenGetsTheNextFreeSuffix) {
  disk.Set(kCaptureName, "ZZZ\r\nkept by a failed split");
  disk.Set("14_05_09-2.TMP", "ZZZ\r\nanother reception");
  serial.ScriptChunk("ZZ\r\n-1\r\n-57328\r\n-57312\r\n");
  serial.ScriptChunk("\x1a");
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_EQ(disk.Get(kCaptureName), "ZZZ\r\nkept by a failed split");
  EXPECT_EQ(disk.Get("14_05_09-2.TMP"), "ZZZ\r\nanother reception");
  EXPECT_EQ(disk.deleted["14_05_09-3.tmp"], "ZZZ\r\n\n-1\r\n-57328\r\n-57312\r\n\x1a");
  EXPECT_EQ(disk.Get("File_1.raw"), "-1\r\n-57328\r\n-57312\r\n");
  EXPECT_EQ(CaptureFileNameAt(kCreationTime, 3), "14_05_09-3.tmp");
}

TEST_F(ReceptionTest, ACaptureNameTakenBetweenTheLookAndTheCreateIsLeftToItsOwner) {
  // Another reception in the same second creates the name just after this one looked.
  disk.on_look = [&](const std::string& name) {
    const test_support::FakeFiles& seen = disk;
    if (name == kCaptureName && !seen.Exists(name)) disk.Set(name, "ZZZ\r\nanother reception");
  };
  serial.ScriptChunk("ZZ\r\n-1\r\n-57328\r\n-57312\r\n");
  serial.ScriptChunk("\x1a");
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_EQ(disk.Get(kCaptureName), "ZZZ\r\nanother reception");
  EXPECT_EQ(disk.deleted["14_05_09-2.tmp"], "ZZZ\r\n\n-1\r\n-57328\r\n-57312\r\n\x1a");
  EXPECT_EQ(disk.Get("File_1.raw"), "-1\r\n-57328\r\n-57312\r\n");
}

TEST_F(ReceptionTest, OnlyTheKeyTwoSelectsPortTwo) {
  struct Case {
    std::string key;
    int port;
  } cases[] = {{"1", 1}, {"x", 1}, {kEsc, 1}, {kF1, 1}, {"\r", 1}, {"2", 2}};
  for (const Case& c : cases) {
    ResetRunState();
    FakeSerial port;
    port_keys = {c.key};
    EXPECT_EQ(Run(), Ended::kWaitedForLogger);
    EXPECT_EQ(port.LastPortOpened(), c.port) << "key " << c.key;
  }
}

TEST_F(ReceptionTest, WaitingScreenShowsEachCharacterBeforeTheStart) {
  serial.ScriptChunk("A");
  SnapshotScreen();
  serial.ScriptChunk("\x1b[2J");  // a control sequence on the line is shown, never obeyed
  SnapshotScreen();
  serial.ScriptChunk("ZZ");
  SnapshotScreen();
  EXPECT_EQ(Run(), Ended::kWaitedForLogger);

  const Placed link_line{12, 10, "Creating temporary file " + kCaptureName + std::string(21, ' ')};
  const Placed waiting{8, 10, "Waiting For Beginning of file Character "};
  const Placed press{14, 10, "Press XMIT button on data logger"};
  const Placed abort{24, 10, "PRESS F1 to ABORT"};
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(snapshots[0], ScreenWith({waiting, {8, 52, "A"}, link_line, press, abort}));
  // One character per service point: the last one read before the snapshot is the "J".
  EXPECT_EQ(snapshots[1], ScreenWith({waiting, {8, 52, "J"}, link_line, press, abort}));
  EXPECT_EQ(snapshots[2], ScreenWith({link_line, abort}));
  // The start run is still being skipped: nothing is in the capture file yet.
  EXPECT_EQ(disk.Get(kCaptureName), "");
  EXPECT_EQ(serial.ReadSizes(), (std::deque<std::size_t>{1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(ReceptionTest, CaptureHoldsEverythingAfterTheCharacterThatEndedTheStartRun) {
  serial.ScriptChunk("q");
  serial.ScriptChunk("ZZZZ\r\n-250,-240\r\n");
  // A 26 among other characters is data, and so is a lower-case z.
  serial.ScriptChunk("z\x1a-57296\r\n");
  SnapshotScreen();
  serial.ScriptChunk("\x1a");
  // The last survey has no end-of-survey token, so the split reads past the end and the
  // capture stays on disk for inspection.
  EXPECT_EQ(Run(), Ended::kProgramEnded);

  EXPECT_EQ(disk.Get(kCaptureName), "ZZZ\r\n\n-250,-240\r\nz\x1a-57296\r\n\x1a");
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0],
            ScreenWith({{12, 10, "Creating temporary file " + kCaptureName + std::string(21, ' ')},
                        {16, 17, " 2 "},
                        {24, 10, "PRESS F1 to ABORT"}}));
  // The survey the split could not finish is not left half written: the capture holds it.
  EXPECT_FALSE(disk.Exists("File_1.raw"));
  // The split failed, not the transmission: the screen says where the capture is kept.
  EXPECT_EQ(TheScreen().RowText(12).substr(9),
            "Input past end of file in SplitCapture" + std::string(33, ' '));
  EXPECT_TRUE(
      TheScreen().RowText(13).substr(9).starts_with("capture kept: /survey/" + kCaptureName));
  EXPECT_TRUE(TheScreen().RowText(14).substr(9).starts_with("split it again with: halfcell split " +
                                                            kCaptureName));
  EXPECT_EQ(serial.Closes(), 1);
  EXPECT_EQ(disk.open_handles, 0);
}

TEST_F(ReceptionTest, PortWithoutADeviceShowsTheNumberBelowThePortLine) {
  serial.FailOpen(2, err::kDeviceUnavailable);
  port_keys = {"2"};
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_EQ(TheScreen().Dump(),
            ScreenWith({{12, 10, "Port  2  Selected" + std::string(22, ' ')}, {13, 1, " 68 "}}));
  EXPECT_EQ(TheScreen().CursorRow(), 14);
  EXPECT_TRUE(disk.Names().empty());
}

TEST_F(ReceptionTest, AbortKeyBeforeTheCaptureEndsTheProgramAtOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    bool aborts;
  } cases[] = {
      {"F1", kF1, true},
      {"Shift+F1", "\x1b[1;2P", true},
      {"Esc", kEsc, true},
      {"Shift+Esc", FakeKeyboard::KeyBytes({27, platform::scan::kEsc, platform::kShiftBits}),
       false},
      {"Ctrl+Esc", FakeKeyboard::KeyBytes({27, platform::scan::kEsc, platform::kCtrlBit}), false},
  };
  for (const Case& c : cases) {
    ResetRunState();
    FakeSerial port;
    port_keys = {"1"};
    port.ScriptChunk("a");
    port.ScriptAction([this, &c] { fakes.keyboard.Type(c.bytes); });
    std::string screen_before;
    port.ScriptAction([&] { screen_before = TheScreen().Dump(); });
    Ended ended = Run();
    if (c.aborts) {
      EXPECT_EQ(ended, Ended::kProgramEnded) << c.name;
      EXPECT_FALSE(disk.Exists(kCaptureName)) << c.name;
      EXPECT_EQ(port.Closes(), 1) << c.name;
      EXPECT_EQ(TheScreen().RowText(8).substr(9, 43), "Waiting For Beginning of file Character   a")
          << c.name;
    } else {
      EXPECT_EQ(ended, Ended::kWaitedForLogger) << c.name;
      EXPECT_TRUE(disk.Exists(kCaptureName)) << c.name;
      EXPECT_EQ(TheScreen().Dump(), screen_before) << c.name;
    }
  }
}

TEST_F(ReceptionTest, AbortKeyDuringTheCaptureShowsTheTerminationAndEndsAfterAKey) {
  for (const std::string& key : {kF1, kEsc}) {
    ResetRunState();
    FakeSerial port;
    port_keys = {"1"};
    pauses.clear();
    port.ScriptChunk("ZZ\r\n-250\r\n");
    port.ScriptAction([this, key] { fakes.keyboard.Type(key); });
    EXPECT_EQ(Run(), Ended::kProgramEnded);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].screen, ScreenWith({{14, 10, "Reception terminated by user            "},
                                            {20, 15, " HIT ANY KEY TO CONTINUE"}}));
    EXPECT_FALSE(pauses[0].capture_on_disk);
    EXPECT_TRUE(disk.Names().empty());
    EXPECT_EQ(port.Closes(), 1);
  }
}

TEST_F(ReceptionTest, AbortKeyIsNotStarvedByALineThatNeverPauses) {
  // The key is pressed while characters wait; the port's event was seen first and runs once,
  // then the key's routine runs before the next character is taken.
  serial.ScriptAction([this] {
    serial.Deliver("abcdefgh");
    fakes.keyboard.Type(kF1);
  });
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_EQ(serial.ReadSizes(), (std::deque<std::size_t>{1}));
  EXPECT_TRUE(Reception().ReceptionAborted);
}

TEST_F(ReceptionTest, BadCharacterDeletesTheCaptureAndAsksForThePortAgain) {
  serial.ScriptChunk("ZZ\r\n-250\r\n");
  serial.ScriptChunk("-2Z0\r\n");
  port_keys = {"1", "2"};
  serial.ScriptChunk("Z\r");  // the second pass waits again
  EXPECT_EQ(Run(), Ended::kWaitedForLogger);

  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].screen, ScreenWith({{12, 10, "Bad character received Re transmit"},
                                          {20, 15, " HIT ANY KEY TO CONTINUE"}}));
  EXPECT_FALSE(pauses[0].capture_on_disk);
  // It was the chunk with the "Z" inside that spoiled the reception, not a later one.
  EXPECT_EQ(disk.deleted[kCaptureName], "ZZZ\r\n\n-250\r\n-2Z0\r\n");
  EXPECT_EQ(port_prompts, 2);
  EXPECT_EQ(serial.Opens(), 2);
  EXPECT_EQ(serial.LastPortOpened(), 2);
  // The new pass has its own capture, begun afresh.
  EXPECT_EQ(disk.Get(kCaptureName), "");
  EXPECT_EQ(TheScreen().RowText(12).substr(9, 36), "Creating temporary file " + kCaptureName);
}

// The abort keys are off during the pause, so Esc ends it like any key and aborts nothing.
TEST_F(ReceptionTest, AnAbortKeyEndsTheBadCharacterPauseLikeAnyOtherKey) {
  serial.ScriptChunk("ZZ\r\n-250\r\n");
  serial.ScriptChunk("-2Z0\r\n");
  port_keys = {"1", "1"};
  // Waits of the pause for a new key; a lone Esc is then resolved by a wait with a timeout.
  int pause_waits = 0;
  fakes.keyboard.on_wait = [&] {
    if (TheScreen().RowText(20).find(" HIT ANY KEY TO CONTINUE") != std::string::npos) {
      if (fakes.keyboard.wait_timeouts.back() < 0)
        fakes.keyboard.Type(++pause_waits == 1 ? kEsc : "x");
    } else if (TheScreen().RowText(12).starts_with("         Select Communications port") &&
               !port_keys.empty()) {
      ++port_prompts;
      fakes.keyboard.Type(port_keys.front());
      port_keys.pop_front();
    }
  };
  EXPECT_EQ(Run(), Ended::kWaitedForLogger);
  EXPECT_EQ(pause_waits, 1);
  EXPECT_EQ(port_prompts, 2);
  EXPECT_FALSE(Reception().ReceptionAborted);
  EXPECT_TRUE(disk.Exists(kCaptureName));
}

// Whatever ended the last pass, the next one waits for its own start and its own end.
TEST_F(ReceptionTest, ThePassAfterARestartIsCapturedWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> first_pass;
    bool disk_fills;  // while File_1.raw is written
    std::string message;
  } cases[] = {
      {"bad character",
       {"ZZ\r\n-250\r\n", "-2Z0\r\n"},
       false,
       "Bad character received Re transmit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    FakeFiles fresh_disk;
    FakeSerial port;
    port_keys = {"1", "1"};
    pauses.clear();
    fakes.keyboard.on_wait = [&] {
      if (TheScreen().RowText(20).find(" HIT ANY KEY TO CONTINUE") != std::string::npos) {
        pauses.push_back({TheScreen().Dump(), fresh_disk.Exists(kCaptureName)});
        fakes.keyboard.Type("x");
      } else if (TheScreen().RowText(12).starts_with("         Select Communications port") &&
                 !port_keys.empty()) {
        fakes.keyboard.Type(port_keys.front());
        port_keys.pop_front();
      }
    };
    if (c.disk_fills) {
      fresh_disk.write_fault = {
          .at = 1, .number = err::kDiskFull, .times = 1, .name = "File_1.raw"};
    }
    for (const std::string& chunk : c.first_pass) port.ScriptChunk(chunk);
    port.ScriptChunk("ZZ\r\n-2\r\n");
    port.ScriptChunk("-57328\r\n-57312\r\n");
    port.ScriptChunk("\x1a");
    EXPECT_EQ(Run(), Ended::kProgramEnded);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_NE(pauses[0].screen.find(c.message), std::string::npos);
    EXPECT_EQ(fresh_disk.deleted[kCaptureName], "ZZZ\r\n\n-2\r\n-57328\r\n-57312\r\n\x1a");
    EXPECT_EQ(fresh_disk.Get("File_1.raw"), "-2\r\n-57328\r\n-57312\r\n");
    EXPECT_EQ(TheScreen().RowText(12).substr(9, 20), " 1  file(s) created ");
  }
}

// The transmission is whole in the capture when the split fails: asking for it again could
// lose the only copy (the logger may have been cleared). The capture stays, the screen says
// where, and `halfcell split` of it later writes what the failed split could not.
TEST_F(ReceptionTest, AFailingSplitKeepsTheCaptureAndSplitSplitsItLater) {
  const std::string transmission =
      "ZZZ\r\n\n-1\r\n-57328\r\n-57312\r\n-2\r\n-57328\r\n-57312\r\n\x1a";
  struct Case {
    const char* name;
    FakeFiles::Fault fault;
  } cases[] = {
      {"full disk on the second survey", {.at = 1, .number = err::kDiskFull, .name = "File_2.raw"}},
      {"I/O error on a grid", {.at = 1, .number = err::kDeviceIoError, .name = "File_1.grd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    FakeFiles fresh_disk;
    FakeSerial port;
    fakes.keyboard.on_wait = [&] {
      if (TheScreen().RowText(12).starts_with("         Select Communications port"))
        fakes.keyboard.Type("1");
    };
    fresh_disk.write_fault = c.fault;
    port.ScriptChunk("ZZ\r\n-1\r\n-57328\r\n-57312\r\n-2\r\n-57328\r\n-57312\r\n");
    port.ScriptChunk("\x1a");
    EXPECT_EQ(Run(), Ended::kProgramEnded);
    EXPECT_EQ(fresh_disk.Get(kCaptureName), transmission);
    EXPECT_TRUE(
        TheScreen().RowText(13).substr(9).starts_with("capture kept: /survey/" + kCaptureName));
    EXPECT_TRUE(TheScreen().RowText(14).substr(9).starts_with(
        "split it again with: halfcell split " + kCaptureName));
    EXPECT_NE(TheScreen().RowText(12).find(ErrorMessageText(c.fault.number)), std::string::npos);
    EXPECT_TRUE(fresh_disk.Hidden().empty());

    std::vector<std::string> said;
    EXPECT_EQ(
        SplitKeptCapture(kCaptureName, [&](std::string_view line) { said.emplace_back(line); }), 0);
    EXPECT_FALSE(fresh_disk.Exists(kCaptureName));
    EXPECT_EQ(fresh_disk.Get("File_1.raw"), "-1\r\n-57328\r\n-57312\r\n");
    EXPECT_EQ(fresh_disk.Get("File_2.raw"), "-2\r\n-57328\r\n-57312\r\n");
    EXPECT_EQ(fresh_disk.Get("File_2.grd"), "DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-2 -2\r\n-2 \r\r\n");
    EXPECT_EQ(said.back(), "2 file(s) created; " + kCaptureName + " deleted");
  }
}

TEST_F(ReceptionTest, LineErrorOverflowAndFullDiskRestartTheReception) {
  struct Case {
    const char* name;
    std::function<void(FakeSerial&, FakeFiles&)> cause;
    std::string message;
    bool capture_at_pause;
  } cases[] = {
      {"line error", [](FakeSerial& port, FakeFiles&) { port.ScriptLineError("\x80\x81"); },
       "Device Error Re transmit ", true},
      {"overflow", [](FakeSerial& port, FakeFiles&) { port.ScriptOverflow("-1\r\n"); },
       "Communications buffer overflow Re transmit", false},
      {"full disk",
       [](FakeSerial& port, FakeFiles& files) {
         files.write_fault = {
             .at = 1, .number = err::kDiskFull, .times = 100, .name = kCaptureName};
         port.ScriptChunk(std::string(300, '1'));
         port.ScriptChunk(std::string(300, '2'));
       },
       " DISC FULL replace and Re transmit", false},
  };
  for (const Case& c : cases) {
    ResetRunState();
    FakeFiles fresh_disk;
    FakeSerial port;
    port_keys = {"1"};
    pauses.clear();
    port_prompts = 0;
    fakes.keyboard.on_wait = [&] {
      if (TheScreen().RowText(20).find(" HIT ANY KEY TO CONTINUE") != std::string::npos) {
        pauses.push_back({TheScreen().Dump(), fresh_disk.Exists(kCaptureName)});
        fakes.keyboard.Type("x");
      } else if (TheScreen().RowText(12).starts_with("         Select Communications port") &&
                 !port_keys.empty()) {
        ++port_prompts;
        fakes.keyboard.Type(port_keys.front());
        port_keys.pop_front();
      }
    };
    port.ScriptChunk("ZZ\r\n-250\r\n");
    c.cause(port, fresh_disk);
    EXPECT_EQ(Run(), Ended::kWaitedForKey) << c.name;
    ASSERT_EQ(pauses.size(), 1u) << c.name << "\n" << TheScreen().Dump();
    EXPECT_EQ(pauses[0].screen,
              ScreenWith({{12, 10, c.message}, {20, 15, " HIT ANY KEY TO CONTINUE"}}))
        << c.name;
    EXPECT_EQ(pauses[0].capture_on_disk, c.capture_at_pause) << c.name;
    EXPECT_FALSE(fresh_disk.Exists(kCaptureName)) << c.name;
    EXPECT_EQ(port.Closes(), 1) << c.name;
    // The port prompt is up again, on a screen cleared by the pause.
    EXPECT_EQ(port_prompts, 1) << c.name;
    EXPECT_EQ(TheScreen().Dump(), ScreenWith({{12, 10, "Select Communications port 1 or 2"}}))
        << c.name;
  }
}

// A line face hears which device or file a failure is about: the port's when its own call
// failed, the capture's when the disk did, although both failures here are 57.
TEST_F(ReceptionTest, AFailureIsSaidAboutTheDeviceOrTheCaptureThatFailed) {
  struct RecordingFace final : ReceptionFace {
    int Port() override { return 1; }
    void WaitingForLogger() override {}
    void StartSeen() override {}
    void ChunkReceived(int, std::size_t) override {}
    void EndSeen() override {}
    void Failed(ErrorNumber number, std::string_view, bool restarts,
                std::string_view about) override {
      said.push_back(std::to_string(number) + (restarts ? " restarts " : " ends ") +
                     std::string(about));
    }
    std::vector<std::string> said;
  };
  const std::string device = platform::SerialDevicePath(1);
  const struct {
    const char* name;
    std::function<void(FakeSerial&, FakeFiles&)> cause;
    std::string about;
  } cases[] = {
      {"line error", [](FakeSerial& port, FakeFiles&) { port.ScriptLineError("\x80"); }, device},
      {"capture write",
       [](FakeSerial& port, FakeFiles& files) {
         files.write_fault = {.at = 1, .number = err::kDeviceIoError, .name = kCaptureName};
         port.ScriptChunk(std::string(300, '1'));  // the second fills the first block
         port.ScriptChunk(std::string(300, '2'));
       },
       kCaptureName},
  };
  for (const auto& c : cases) {
    ResetRunState();
    FakeFiles fresh_disk;
    FakeSerial port;
    RecordingFace face;
    UseReceptionFace(&face);
    port.ScriptChunk("ZZ\r\n-250\r\n");
    c.cause(port, fresh_disk);
    // The pass after the restart waits for a logger that the script no longer plays.
    EXPECT_EQ(Run(), Ended::kWaitedForLogger) << c.name;
    UseReceptionFace(nullptr);
    EXPECT_EQ(face.said, std::vector<std::string>{"57 restarts " + c.about}) << c.name;
    // The capture of the pass that waited is let go while its disk is still there.
    ResetRunState();
  }
}

TEST_F(ReceptionTest, PortErrorWithNoCharacterBehindItIsReportedWhileWaiting) {
  // A device that goes away leaves an error and nothing to read.
  serial.ScriptChunk("ZZ\r\n-250\r\n");
  serial.ScriptAction([this] { serial.LineError(); });
  EXPECT_EQ(Run(), Ended::kWaitedForKey);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].screen, ScreenWith({{12, 10, "Device Error Re transmit "},
                                          {20, 15, " HIT ANY KEY TO CONTINUE"}}));
  EXPECT_FALSE(disk.Exists(kCaptureName));
  EXPECT_EQ(port_prompts, 1);
}

TEST_F(ReceptionTest, DriveNotReadyIsRetriedAfterEachKeyAndNothingIsLost) {
  disk.write_fault = {.at = 1, .number = err::kDiskNotReady, .times = 2, .name = kCaptureName};
  serial.ScriptChunk("ZZ\r\n" + std::string(300, '1'));
  serial.ScriptChunk(std::string(300, '2'));
  serial.ScriptChunk("\r\n-3\x1a");
  serial.ScriptChunk("\x1a");
  EXPECT_EQ(Run(), Ended::kProgramEnded);

  const std::string remedy = ScreenWith({{12, 10, "Drive not Ready "},
                                         {13, 10, "Remedy : insert disc or close drive door"},
                                         {20, 15, " HIT ANY KEY TO CONTINUE"}});
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(pauses[0].screen, remedy);
  EXPECT_EQ(pauses[1].screen, remedy);
  EXPECT_EQ(disk.Get(kCaptureName),
            "ZZZ\r\n\n" + std::string(300, '1') + std::string(300, '2') + "\r\n-3\x1a\x1a");
  // The capture went on to the split, which met the survey without its end token.
  EXPECT_FALSE(disk.Exists("File_1.raw"));
  EXPECT_NE(TheScreen().Dump().find("Input past end of file in SplitCapture"), std::string::npos);
}

TEST_F(ReceptionTest, DriveNotReadyWhenTheCaptureIsCreatedIsRetried) {
  disk.create_fault = {.at = 1, .number = err::kDiskNotReady, .times = 1, .name = kCaptureName};
  serial.ScriptChunk("a");
  SnapshotScreen();
  EXPECT_EQ(Run(), Ended::kWaitedForLogger);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_NE(pauses[0].screen.find("Drive not Ready "), std::string::npos);
  EXPECT_TRUE(disk.Exists(kCaptureName));
  // The pause cleared the line of the link set-up; the waiting screen is drawn as usual.
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0], ScreenWith({{8, 10, "Waiting For Beginning of file Character "},
                                      {8, 52, "a"},
                                      {14, 10, "Press XMIT button on data logger"},
                                      {24, 10, "PRESS F1 to ABORT"}}));
}

TEST_F(ReceptionTest, OtherFailureShowsItsNumberAndLeavesTheCapture) {
  disk.write_fault = {.at = 1, .number = err::kPermissionDenied, .times = 1, .name = kCaptureName};
  serial.ScriptChunk("ZZ\r\n-250\r\n");
  serial.ScriptChunk("\x1a");
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(disk.Exists(kCaptureName));
  // Written at the cursor, which the chunk counter left at row 17.
  EXPECT_EQ(TheScreen().RowText(17).substr(0, 5), " 70  ");
  EXPECT_EQ(serial.Closes(), 1);
}

// The conversion hands a reading that overflows back to its caller; the reception's flow
// still gives it to the handler, which shows the number and ends the run.
TEST_F(ReceptionTest, AReceivedSurveyThatOverflowsEndsTheRunWithItsNumber) {
  serial.ScriptChunk("ZZ\r\n1E39\r\n-57328\r\n-57312\r\n");
  serial.ScriptChunk("\x1a");
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_TRUE(pauses.empty());
  // The survey file goes in place only with its grid: the capture keeps the survey instead.
  EXPECT_FALSE(disk.Exists("File_1.raw"));
  EXPECT_FALSE(disk.Exists("File_1.grd"));
  EXPECT_TRUE(disk.Exists(kCaptureName));
  EXPECT_EQ(TheScreen().RowText(12).substr(9, 25), "Overflow in ConvertSurvey");
}

TEST_F(ReceptionTest, TheServiceWaitBlocksUnlessALoneEscWaitsToBeResolved) {
  // Waiting for a logger that sends one character and then nothing: no wait has a timeout.
  serial.ScriptChunk("a");
  EXPECT_EQ(Run(), Ended::kWaitedForLogger);
  ASSERT_GT(fakes.keyboard.wait_timeouts.size(), 2u);
  for (int timeout : fakes.keyboard.wait_timeouts) EXPECT_EQ(timeout, -1);

  // A lone Esc: one wait of the Esc time, after which it is the Esc key and aborts.
  ResetRunState();
  FakeSerial port;
  port_keys = {"1"};
  fakes.keyboard.wait_timeouts.clear();
  port.ScriptChunk("a");
  port.ScriptAction([this] { fakes.keyboard.Type(kEsc); });
  EXPECT_EQ(Run(), Ended::kProgramEnded);
  EXPECT_TRUE(Reception().ReceptionAborted);
  std::vector<int> timed;
  for (int timeout : fakes.keyboard.wait_timeouts) {
    if (timeout >= 0) timed.push_back(timeout);
  }
  EXPECT_EQ(timed, std::vector<int>{static_cast<int>(platform::kEscTimeoutMs)});
}

TEST_F(ReceptionTest, AnEndingSignalKeepsTheCaptureAsFarAsItWasReceived) {
  serial.ScriptChunk("ZZ\r\n-250\r\n");
  // These characters are still in the receive buffer when the signal is acted on.
  serial.ScriptAction([this] {
    serial.Deliver("-240\r\n");
    test_support::RaiseSignal(SIGTERM);
  });
  try {
    Run();
    ADD_FAILURE() << "the signal did not end the run";
  } catch (const platform::EndingSignal& ending) {
    EXPECT_EQ(ending.number, SIGTERM);
  }
  // What main does on the way out.
  CloseAllFilesQuietly();
  platform::ForgetNotedSignals();
  EXPECT_EQ(disk.Get(kCaptureName), "ZZZ\r\n\n-250\r\n-240\r\n");
  EXPECT_TRUE(disk.deleted.empty());
  EXPECT_EQ(serial.Closes(), 1);
  EXPECT_EQ(disk.open_handles, 0);
}

}  // namespace
}  // namespace halfcell
