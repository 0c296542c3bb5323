// Converting a survey file already on disk: the screen up to the prompt, the backup copy byte
// for byte, the grid and XYZ files, the base names refused or passed on, and the failures that
// end the run with the report line and no backup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grid/records.h"
#include "ground/failure.h"
#include "shell/console_operations.h"
#include "support/checks.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/program_state.h"
#include "support/scratch_directory.h"
#include "survey/convert_existing.h"
#include "survey/convert_survey.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;
using test_support::ConsoleFakes;
using test_support::FakeFiles;
using test_support::FileBytes;
using test_support::TrimmedRow;

std::string Fixture(const std::string& name) {
  return test_support::FileBytes(fs::path(HALFCELL_FIXTURES) / "survey" / name);
}

// Rows 1-24 as text, trailing blanks dropped, for finding the report line.
bool ScreenShows(const std::string& text) {
  for (int row = 1; row <= 24; ++row) {
    if (TrimmedRow(row) == text) return true;
  }
  return false;
}

std::vector<std::string> NamesEndingIn(const FakeFiles& files, const std::string& extension) {
  std::vector<std::string> names;
  for (const std::string& name : files.Names()) {
    if (name.size() >= extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

class ConvertExistingTest : public test_support::FreshRunTest {
 protected:
  // The report then ends without waiting for a key.
  ConvertExistingTest() { fakes.console.redirected = true; }

  // Types the line at the prompt and runs option 2 to the end of the run.
  void Run(const std::string& typed) {
    fakes.keyboard.on_wait = [this] {
      if (prompt_screen.empty()) prompt_screen = TheScreen().Dump();
    };
    fakes.keyboard.TypeInTurns({typed, "\r"});
    EXPECT_THROW(ConvertExistingFile(), ProgramExit);
  }

  ConsoleFakes fakes;
  std::string prompt_screen;
};

TEST_F(ConvertExistingTest, NameTypedInLowerCaseConvertsTheListedFile) {
  FakeFiles files;
  files.Set("File_1.raw", "-1\r\n-57312\r\n");
  files.Set("EXAMPLE.RAW", Fixture("example.raw"));
  Run("  example  ");

  const std::vector<std::string> rows = {
      "/survey", "FILE_1  .RAW      EXAMPLE .RAW",       " 1234567 Bytes free",
      "",        "above files available for conversion", "",
      "",        "file to convert without extension ?",
  };
  std::istringstream screen(prompt_screen);
  std::string line;
  for (const std::string& expected : rows) {
    std::getline(screen, line);
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(prompt_screen.substr(7 * 81, 36), "file to convert without extension ? ");

  EXPECT_EQ(Conversion().ConvertOnlyFlag, 1);
  EXPECT_EQ(files.Get("example.$$$"), Fixture("example.raw"));
  EXPECT_EQ(files.Get("example.grd"), Fixture("example.grd"));
  EXPECT_EQ(files.Get("example.dat"), Fixture("example.dat"));
  EXPECT_EQ(files.Get("EXAMPLE.RAW"), Fixture("example.raw"));
  // The work file is gone, and the outputs carry the name as typed.
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"File_1.raw", "EXAMPLE.RAW", "example.$$$",
                                                     "example.dat", "example.grd"}));
  EXPECT_EQ(TrimmedRow(12), "         creating example.grd");
  EXPECT_EQ(files.open_handles, 0);
}

TEST_F(ConvertExistingTest, BackupHoldsTheSurveyLinesEachWithALineEnd) {
  struct Case {
    const char* name;
    std::string survey;
    std::string backup;
  };
  const std::vector<Case> cases = {
      {"empty survey", "", ""},
      {"CR LF lines without an end mark", "-250\r\n-57328\r\n-57312\r\n",
       "-250\r\n-57328\r\n-57312\r\n"},
      {"last line without a line end", "-250\r\n-57312", "-250\r\n-57312\r\n"},
      {"character 26 ends the data", "-250\r\n-57312\r\n\x1a-999\r\n", "-250\r\n-57312\r\n"},
      {"lone CR ends a line", "-250\r-57312\r\n", "-250\r\n-57312\r\n"},
      {"blanks and an LF inside a line are kept", "  -250 \n1\r\n", "  -250 \n1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    prompt_screen.clear();
    FakeFiles files;
    files.Set("survey.raw", c.survey);
    files.Set("SURVEY.$$$", "an older and longer backup that must not survive\r\n");
    Run("survey");
    EXPECT_EQ(files.Get("survey.$$$"), c.backup);
    EXPECT_EQ(NamesEndingIn(files, ".$$$").size(), 1u);
    EXPECT_TRUE(files.Exists("survey.grd"));
    EXPECT_EQ(files.Get("survey.raw"), c.survey);
  }
}

TEST_F(ConvertExistingTest, RefusedAndMissingNamesEndTheRunWithoutABackup) {
  struct Case {
    std::string typed;
    std::string report;
  };
  const std::string bad = "Bad file name in ConvertExistingFile";
  const std::string missing = "File not found in BackupFile";
  const std::vector<Case> cases = {
      {"", bad},
      {"survey.raw", bad},
      {"SURVEY.RAW", bad},
      {"sub/", bad},
      {"a.b", bad},
      {"\"a,b\"", bad},
      {"a\"b", bad},
      {"a|b", bad},
      {"a+b", bad},
      {"c:survey", bad},
      {"a;b", bad},
      {"a<b", bad},
      {"a=b", bad},
      {"a>b", bad},
      {"a[b", bad},
      {"a]b", bad},
      {"nosuchfile", missing},
      // Longer than eight characters is passed on to the file system.
      {"survey_of_the_bridge", missing},
      // A point in a directory of the name is not an extension.
      {"old.dir/survey", missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ResetRunState();
    FakeFiles files;
    files.Set("survey.raw", "-1\r\n-57312\r\n");
    files.AddDirectory("old.dir");
    Run(c.typed);
    EXPECT_TRUE(ScreenShows(c.report)) << TheScreen().Dump();
    EXPECT_EQ(files.create_calls, 0);
    EXPECT_EQ(files.Names(), std::vector<std::string>{"survey.raw"});
  }
}

TEST_F(ConvertExistingTest, NoSurveyFileInTheDirectoryEndsAfterThePathLine) {
  FakeFiles files;
  files.Set("survey.grd", "");
  Run("survey");
  EXPECT_EQ(TrimmedRow(1), "/survey");
  EXPECT_EQ(TrimmedRow(2), "");
  EXPECT_EQ(TrimmedRow(3), "File not found in ListFiles");
  // No prompt was shown, so nothing was read from the keyboard.
  EXPECT_FALSE(fakes.keyboard.Empty());
  EXPECT_EQ(files.create_calls, 0);
}

TEST_F(ConvertExistingTest, DiskFullDuringTheBackupLeavesTheOldBackupAndNoGrid) {
  FakeFiles files;
  std::string survey;
  // More than one block of the backup, so that its second write fails.
  for (int i = 0; i < 12000; ++i) survey += "-250\r\n";
  survey += "-57312\r\n";
  files.Set("survey.raw", survey);
  files.Set("SURVEY.$$$", "the backup of an earlier run\r\n");
  files.write_fault = {.at = 2, .number = err::kDiskFull};
  Run("survey");
  EXPECT_TRUE(ScreenShows("Disk full in BackupFile")) << TheScreen().Dump();
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"survey.raw", "SURVEY.$$$"}));
  EXPECT_EQ(files.Get("survey.$$$"), "the backup of an earlier run\r\n");
  EXPECT_EQ(files.open_handles, 0);
}

// On the real file service: a name with a directory in front converts the file there, matched
// without regard to case, and its outputs go beside it; a missing directory is its own failure.
class ConvertExistingOnDiskTest : public ConvertExistingTest {
 protected:
  void SetUp() override {
    ConvertExistingTest::SetUp();
    fs::create_directory("sub");
    std::ofstream("here.raw", std::ios::binary) << "-1\r\n-57312\r\n";
  }
  test_support::ScratchDirectory scratch_;
};

TEST_F(ConvertExistingOnDiskTest, NameWithADirectoryConvertsTheFileThere) {
  std::ofstream("sub/Example.RAW", std::ios::binary) << Fixture("example.raw");
  Run("sub/example");
  // The list shows the current directory only.
  EXPECT_EQ(prompt_screen.substr(81, 18), "HERE    .RAW      ");
  EXPECT_EQ(prompt_screen.substr(81 + 18, 62), std::string(62, ' '));
  EXPECT_EQ(FileBytes("sub/example.$$$"), Fixture("example.raw"));
  EXPECT_EQ(FileBytes("sub/example.grd"), Fixture("example.grd"));
  EXPECT_EQ(FileBytes("sub/example.dat"), Fixture("example.dat"));
  EXPECT_FALSE(fs::exists("sub/example"));
  EXPECT_FALSE(fs::exists("example.$$$"));
}

TEST_F(ConvertExistingOnDiskTest, NamesOfNoSurveyFileOnDiskFailBeforeABackupExists) {
  fs::create_directory("old.raw");  // listed as a directory, and so a name the user may type
  struct Case {
    std::string typed;
    std::string report;
  };
  for (const Case& c : std::vector<Case>{{"nodir/survey", "Path not found in BackupFile"},
                                         {"sub/survey", "File not found in BackupFile"},
                                         {"OLD", "Path/File access error in BackupFile"}}) {
    SCOPED_TRACE(c.typed);
    ResetRunState();
    Run(c.typed);
    EXPECT_TRUE(ScreenShows(c.report)) << TheScreen().Dump();
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
    EXPECT_TRUE(fs::is_empty("sub"));
  }
}

}  // namespace
}  // namespace halfcell
