// Splitting captures from a table: which survey files come out, byte for byte, what the screen
// shows at the end, and what happens to the capture file.
#include "survey/split_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "devices/terminal_session.h"
#include "ground/failure.h"
#include "reception/error_handler.h"
#include "shell/console_operations.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/program_state.h"
#include "support/screen_text.h"
#include "support/signals.h"
#include "survey/convert_survey.h"

namespace halfcell {
namespace {

using test_support::ConsoleFakes;
using test_support::FakeFiles;
using test_support::ScreenWith;

const std::string kCapture = "10_16_00.tmp";

// The names on the disk, lower case and sorted, whatever their spelling and creation order.
std::vector<std::string> LowerCaseNamesInOrder(const FakeFiles& disk) {
  // Names come back sorted by byte value, so "file_1.dat", "file_1.grd" and "file_1.raw" stand in
  // that order, but "file_10.dat" would come before "file_2.dat". An expected list for ten or more
  // surveys must be built in that order too.
  std::vector<std::string> names = disk.Names();
  for (std::string& name : names) {
    // The cast to unsigned char is needed because tolower is undefined for a negative char other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SplitCaptureTest : public test_support::FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    ArmErrorHandler(ReceptionErrorHandler);
    // Answers the pause prompt, which would otherwise wait for a key that no test types. The
    // screen is dumped before the key goes in, so it is kept as the user saw it, whatever is drawn
    // afterwards. Other waits get no key from here.
    fakes.keyboard.on_wait = [this] {
      if (TheScreen().RowText(20).find(" HIT ANY KEY TO CONTINUE") != std::string::npos) {
        pause_screens.push_back(TheScreen().Dump());
        fakes.keyboard.Type("x");
      }
    };
  }

  // Splits `capture_bytes` stored on `on`; SplitCapture always ends the program.
  static void SplitOn(FakeFiles& on, const std::string& capture_bytes) {
    // SplitCapture is given only a name, so the capture must already be on the disk in use. Tests
    // with a disk of their own build it while the fixture's `disk` is still alive and rely on the
    // newer one being used.
    on.Set(kCapture, capture_bytes);
    // Only ProgramExit is swallowed; another exception leaves the helper and fails the test.
    try {
      SplitCapture(kCapture);
    } catch (const ProgramExit&) {
    }
  }
  void Split(const std::string& capture_bytes) { SplitOn(disk, capture_bytes); }

  ConsoleFakes fakes;
  FakeFiles disk;
  // One dump for each pause, in order. A test that splits more than once must clear it between
  // runs.
  std::vector<std::string> pause_screens;
};

TEST_F(SplitCaptureTest, EverySurveyBecomesItsOwnFileOneFieldPerLine) {
  struct Case {
    const char* name;
    std::string capture;
    // Each value stands on its own line, without the blanks and quotes around it. The closing
    // -57312 is written too, and the next value opens the next file.
    std::vector<std::string> surveys;  // File_1.raw, File_2.raw, ...
  } cases[] = {
      {"head and end character only", "ZZZ\r\n\x1a", {}},
      {"three surveys",
       "ZZZ\r\n\n-250, -240,-57296\r\n-57328\r\n-57312\r\n-1\r\n-57328\r\n-57312\r\n"
       "\"-2\"\r\n-57328\r\n-57312\r\n\x1a",
       {"-250\r\n-240\r\n-57296\r\n-57328\r\n-57312\r\n", "-1\r\n-57328\r\n-57312\r\n",
        "-2\r\n-57328\r\n-57312\r\n"}},
      {"end of survey in the middle of a line",
       "ZZZ\r\n-5,-57328,-57312,-6\r\n-57328\r\n-57312\r\n\x1a",
       {"-5\r\n-57328\r\n-57312\r\n", "-6\r\n-57328\r\n-57312\r\n"}},
      {"bytes behind the first end character",
       "ZZZ\r\n-7\r\n-57328\r\n-57312\r\n\x1a-8\r\n-57328\r\n-57312\r\n\x1a",
       {"-7\r\n-57328\r\n-57312\r\n"}},
      {"any head ending in Z", "xyZ\r\n-57312\x1a", {"-57312\r\n"}},
  };
  for (const Case& c : cases) {
    // The screen is compared whole below, so text left by the case before would fail this one.
    ResetConsole();
    FakeFiles fresh;
    SplitOn(fresh, c.capture);
    std::vector<std::string> names;
    // With no surveys the loop adds no names, and the disk must then be empty.
    for (std::size_t n = 1; n <= c.surveys.size(); ++n) {
      // Lower case to match LowerCaseNamesInOrder. Get is asked with the same spelling, although
      // the program's names begin with a capital, so the fake disk has to ignore case.
      const std::string base = "file_" + std::to_string(n);
      EXPECT_EQ(fresh.Get(base + ".raw"), c.surveys[n - 1]) << c.name << " " << base;
      names.push_back(base + ".dat");
      names.push_back(base + ".grd");
      names.push_back(base + ".raw");
    }
    // Nothing else is left: no capture, no grid work file, no survey beyond the last.
    EXPECT_EQ(LowerCaseNamesInOrder(fresh), names) << c.name;
    // For three surveys the text is " 3  file(s) created", starting at row 12, column 10.
    EXPECT_EQ(TheScreen().Dump(), ScreenWith({{12, 10,
                                               std::string(" ")
                                                   .append(std::to_string(c.surveys.size()))
                                                   .append("  file(s) created")}}))
        << c.name;
    EXPECT_EQ(TheScreen().CursorRow(), 13) << c.name;
  }
}

TEST_F(SplitCaptureTest, HeadNotEndingInTheStartCharacterDeletesTheCapture) {
  for (const std::string capture : {"ZZA\r\n-1\r\n-57312\r\n\x1a", "\r\n-1\r\n-57312\r\n\x1a"}) {
    ResetConsole();
    pause_screens.clear();
    Split(capture);
    // An assertion that stops the test, because the next check reads element 0.
    ASSERT_EQ(pause_screens.size(), 1u) << capture;
    EXPECT_EQ(pause_screens[0], ScreenWith({{12, 10, "Beginning of file missing Re-transmit"},
                                            {20, 15, " HIT ANY KEY TO CONTINUE"}}));
    EXPECT_TRUE(disk.Names().empty());
    EXPECT_EQ(disk.open_handles, 0);
  }
}

TEST_F(SplitCaptureTest, UnfinishedLastSurveyReadsPastTheEndAndKeepsTheCapture) {
  struct Case {
    const char* name;
    std::string capture;
    // The number of the survey still open when the data ends. In the second case File_1 is
    // complete, and the blank line is read as an empty first field of File_2, so this is 2.
    int survey_files;
  } cases[] = {
      {"no end-of-survey token", "ZZZ\r\n-1\r\n-57328\r\n\x1a", 1},
      {"a blank line after the last survey", "ZZZ\r\n-1\r\n-57312\r\n\r\n\x1a", 2},
  };
  for (const Case& c : cases) {
    ResetConsole();
    FakeFiles fresh;
    // The survey file that could not be finished leaves the one of an earlier run as it was.
    const std::string last = "File_" + std::to_string(c.survey_files) + ".raw";
    fresh.Set(last, "older survey\r\n");
    SplitOn(fresh, c.capture);
    EXPECT_EQ(fresh.Get(last), "older survey\r\n") << c.name;
    EXPECT_EQ(fresh.Get(kCapture), c.capture) << c.name;
    // A name that starts with a dot would be an unfinished file left behind.
    for (const std::string& name : fresh.Names()) EXPECT_NE(name[0], '.') << name;
    // Column 10 is index 9 of the row text, and the message is 38 characters long.
    EXPECT_EQ(TheScreen().RowText(12).substr(9, 38), "Input past end of file in SplitCapture")
        << c.name;
    EXPECT_EQ(TheScreen().RowText(13).substr(9, 14), "capture kept: ") << c.name;
    EXPECT_EQ(fresh.open_handles, 0) << c.name;
  }
}

TEST_F(SplitCaptureTest, EachSurveyIsConvertedToItsGridAndXyzFiles) {
  // Two rows: -250, -240 and a missing reading; then -230 alone.
  Split("ZZZ\r\n\n-250,-240,-57296,-57328\r\n-230,-57328,-57312\r\n-9,-57328,-57312\x1a");
  // The grid is 3 wide and 2 high, with the last survey row written first. The missing reading and
  // the two places the short row lacks become 1.70141E+38, and the range -250 to -230 leaves them
  // out.
  EXPECT_EQ(disk.Get("File_1.grd"),
            "DSAA\r\n 3  2 \r\n0 2\r\n0 1\r\n-250 -230\r\n"
            "-230  1.70141E+38  1.70141E+38 \r\r\n-250 -240  1.70141E+38 \r\r\n");
  // Fills a three-character number such as " 0 " up to 14 columns, so the second and third values
  // start at columns 15 and 29. A place without a reading has no third value.
  const std::string zone(11, ' ');
  EXPECT_EQ(disk.Get("File_1.dat"),
            " 0 " + zone + " 0 " + zone + "-230 \r\n" +      //
                " 1 " + zone + " 0 \r\n" +                   //
                " 2 " + zone + " 0 \r\n" +                   //
                " 0 " + zone + " 1 " + zone + "-250 \r\n" +  //
                " 1 " + zone + " 1 " + zone + "-240 \r\n" +  //
                " 2 " + zone + " 1 \r\n");
  EXPECT_EQ(disk.Get("File_2.grd"), "DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-9 -9\r\n-9 \r\r\n");
  EXPECT_FALSE(disk.Exists("File_1"));
  EXPECT_FALSE(disk.Exists(kCapture));
  EXPECT_EQ(TheScreen().RowText(12).substr(9, 20), " 2  file(s) created ");
}

// A disk on which an ending signal comes while one chosen block is written.
class SignalDuringWrite : public FakeFiles {
 public:
  explicit SignalDuringWrite(std::string block_start) : block_start_(std::move(block_start)) {}
  // The signal is raised once, at the first block with the chosen start, and that block is still
  // written in full. RaiseSignal has to return for `signalled` to be set; the ending shows later,
  // as the exception that leaves SplitCapture.
  std::size_t Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    const std::string_view block(reinterpret_cast<const char*>(buffer), n);
    if (!signalled && block.starts_with(block_start_)) {
      test_support::RaiseSignal(SIGTERM);
      signalled = true;
    }
    return FakeFiles::Write(file, buffer, n);
  }
  bool signalled = false;

 private:
  std::string block_start_;
};

using SplitCaptureSignalTest = test_support::FreshRunTest;

TEST_F(SplitCaptureSignalTest, AnEndingSignalDiscardsTheFileInProgressAndKeepsTheOlderOne) {
  std::string survey;
  // Each file several blocks long, so that the signal comes while one is still being written.
  for (int row = 0; row < 2000; ++row) {
    // A row is 62 bytes here and 68 in the survey file, where each value has its own line, so 2000
    // rows make about 136,000 bytes.
    survey += "-250.125,-240.125,-230.125,-220.125,-210.125,-200.125,-57328\r\n";
  }
  // Without this the run would stop at the end of the data and never reach the grid file.
  survey += "-57312\r\n";
  struct Case {
    const char* name;
    std::string block_start;  // the signal comes as this block is written
  } cases[] = {
      {"while the survey file is written", "-250.125\r\n"},
      // The survey file was complete, but it goes in place only with its grid and XYZ files.
      {"while the grid file is written", "DSAA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleFakes fakes;
    // Clears what the interrupted run before left, so that both cases start alike.
    ResetRunState();
    SignalDuringWrite disk(c.block_start);
    disk.Set("File_1.raw", "old survey\r\n");
    disk.Set("File_1.grd", "old grid\r\n");
    disk.Set("File_1.dat", "old xyz\r\n");
    disk.Set(kCapture, "ZZZ\r\n\n" + survey);
    EXPECT_THROW(SplitCapture(kCapture), platform::EndingSignal);
    // Shows that a block with the chosen start really was written, so the case tested the moment
    // it names.
    EXPECT_TRUE(disk.signalled);
    // Must come before the checks on the disk, which expect the files in progress to be gone
    // already.
    DiscardAllFiles();  // what main does on the way out
    // A signal still noted could end the next case before its own block is written.
    platform::ForgetNotedSignals();
    EXPECT_EQ(disk.Get("File_1.grd"), "old grid\r\n");
    EXPECT_EQ(disk.Get("File_1.dat"), "old xyz\r\n");
    EXPECT_EQ(disk.Get("File_1.raw"), "old survey\r\n");
    EXPECT_TRUE(disk.Hidden().empty());
    EXPECT_TRUE(disk.Exists(kCapture));
    EXPECT_EQ(disk.open_handles, 0);
  }
}

}  // namespace
}  // namespace halfcell
