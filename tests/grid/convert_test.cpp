#include "grid/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "grid/records.h"
#include "ground/failure.h"
#include "platform/run_end.h"
#include "shell/console_operations.h"
#include "support/checks.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/program_state.h"
#include "support/scratch_directory.h"
#include "survey/convert_survey.h"

// Allocations whose size lies in [from, to] fail while a test asks for it, so that running out
// of memory can be met at a chosen place.
struct FailingAllocations {
  std::size_t from = SIZE_MAX;
  std::size_t to = SIZE_MAX;
};
FailingAllocations failing_allocations;

// The replacement takes its blocks from malloc and gives them back with free, which the
// compiler cannot see pair up once the operators are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (size >= failing_allocations.from && size <= failing_allocations.to) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
// The array forms go through the same gate: a sanitizer's runtime replaces them with its own,
// which would otherwise never reach the one above.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace halfcell {
namespace {

using test_support::FailureOf;
using test_support::FakeFiles;
using test_support::FileBytes;
using test_support::NamesIn;

std::vector<ErrorNumber> handled;

void RecordingHandler(const Failure& failure) {
  handled.push_back(failure.number);
  throw failure;
}

// A fresh run with a handler that records what it is given.
class ConvertFixture : public test_support::FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    handled.clear();
    ArmErrorHandler(RecordingHandler);
  }
  ErrorNumber ConvertFailure(const std::string& base) {
    try {
      ConvertSurvey(base);
    } catch (const Failure& failure) {
      return failure.number;
    }
    return 0;
  }
};

// Conversions against a file service held in memory, which keeps what the removed work file
// held and can fail a chosen write.
class ConvertTest : public ConvertFixture {
 protected:
  test_support::FakeFiles files;
};

// Conversions against the real file service, each in a directory of its own.
class ConvertOnDiskTest : public ConvertFixture {};

TEST_F(ConvertTest, TwoRowExample) {
  files.Set("File_3.raw", "-250\r\n-240\r\n-57296\r\n-57328\r\n-230\r\n-57328\r\n-57312\r\n");
  WriteAt(12, 10, std::string(60, '#'));
  ConvertSurvey("File_3");
  // Each progress line's blanks cover what an earlier, longer text left on the row.
  EXPECT_EQ(TheScreen().RowText(12), std::string(9, ' ') + "creating File_3.grd" +
                                         std::string(25, ' ') + std::string(16, '#') +
                                         std::string(11, ' '));
  EXPECT_EQ(TheScreen().CursorRow(), 13);
  EXPECT_EQ(TheScreen().CursorColumn(), 1);

  EXPECT_EQ(files.removed_scratch["file_3"],
            " 3 \r\n 2 \r\n0 2 \r\n0 1 \r\n-250 -230 \r\n-250\r\n-240\r\n1.70141e+038\r\n"
            "-230\r\n1.70141e+038\r\n1.70141e+038\r\n");
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"File_3.raw", "File_3.dat", "File_3.grd"}));
  EXPECT_EQ(files.Get("File_3.grd"),
            "DSAA\r\n 3  2 \r\n0 2\r\n0 1\r\n-250 -230\r\n"
            "-230  1.70141E+38  1.70141E+38 \r\r\n"
            "-250 -240  1.70141E+38 \r\r\n");
  const std::string zone = std::string(11, ' ');
  EXPECT_EQ(files.Get("File_3.dat"),
            " 0 " + zone + " 0 " + zone + "-230 \r\n" +  //
                " 1 " + zone + " 0 \r\n" +               //
                " 2 " + zone + " 0 \r\n" +               //
                " 0 " + zone + " 1 " + zone + "-250 \r\n" + " 1 " + zone + " 1 " + zone +
                "-240 \r\n" + " 2 " + zone + " 1 \r\n");
  EXPECT_EQ(files.Get("File_3.raw"),
            "-250\r\n-240\r\n-57296\r\n-57328\r\n-230\r\n-57328\r\n-57312\r\n");
  EXPECT_EQ(files.open_handles, 0);
}

// Each folder holds a survey and the work file, grid and XYZ file it must give. The grid and
// XYZ files are read back from a real disk; the work file, removed by the conversion, is seen
// in memory.
TEST_F(ConvertOnDiskTest, GoldenSurveys) {
  const std::filesystem::path root = std::filesystem::path(HALFCELL_FIXTURES) / "grid";
  for (const char* name :
       {"all_above_range", "blank_value_reading", "empty_file", "empty_rows",
        "end_of_survey_inside_row", "end_text_and_blank_line", "one_cell", "only_end_of_survey",
        "open_last_row", "open_row_after_closed", "quoted_reading_with_blank", "redundant_forms"}) {
    const std::filesystem::directory_entry entry(root / name);
    ASSERT_TRUE(entry.is_directory()) << entry.path();
    SCOPED_TRACE(entry.path().filename().string());
    const std::string survey = FileBytes(entry.path() / "survey.raw");
    {
      test_support::FakeFiles files;
      files.Set("survey.raw", survey);
      ConvertSurvey("survey");
      EXPECT_EQ(files.removed_scratch["survey"], FileBytes(entry.path() / "survey.work"));
    }
    test_support::ScratchDirectory scratch;
    std::ofstream(scratch.path() / "survey.raw", std::ios::binary) << survey;
    ConvertSurvey("survey");
    EXPECT_EQ(FileBytes(scratch.path() / "survey.grd"), FileBytes(entry.path() / "survey.grd"));
    EXPECT_EQ(FileBytes(scratch.path() / "survey.dat"), FileBytes(entry.path() / "survey.dat"));
    EXPECT_EQ(FileBytes(scratch.path() / "survey.raw"), survey);
    EXPECT_EQ(NamesIn(scratch.path()),
              (std::vector<std::string>{"survey.dat", "survey.grd", "survey.raw"}));
  }
}

// The work file has a name of its own, and the outputs are never written through a link: a
// file that differs from the base name only in case survives, a directory of the base name does
// not stop the conversion, and what a link at an output name points to stays as it was.
TEST_F(ConvertOnDiskTest, NoFileOfTheUserIsMetOrWrittenThrough) {
  test_support::ScratchDirectory scratch;
  namespace fs = std::filesystem;
  const std::string survey = "-5\r\n-57328\r\n";
  std::ofstream("site1.raw", std::ios::binary) << survey;
  std::ofstream("SITE1", std::ios::binary) << "unrelated";
  std::ofstream("site2.raw", std::ios::binary) << survey;
  fs::create_directory("site2");
  std::ofstream("precious", std::ios::binary) << "kept";
  fs::create_symlink("precious", "site1.grd");
  ConvertSurvey("site1");
  ConvertSurvey("site2");
  EXPECT_EQ(FileBytes("SITE1"), "unrelated");
  EXPECT_EQ(FileBytes("precious"), "kept");
  EXPECT_FALSE(fs::is_symlink("site1.grd"));
  for (const char* grid : {"site1.grd", "site2.grd"}) {
    EXPECT_EQ(FileBytes(grid), "DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-5 -5\r\n-5 \r\r\n") << grid;
  }
  EXPECT_TRUE(fs::is_directory("site2"));
  EXPECT_EQ(NamesIn(scratch.path()),
            (std::vector<std::string>{"SITE1", "precious", "site1.dat", "site1.grd", "site1.raw",
                                      "site2", "site2.dat", "site2.grd", "site2.raw"}));
}

// nx is the longest row's length wherever that row stands; every shorter row is padded to it.
TEST_F(ConvertTest, TheLongestRowSetsNxWhereverItStands) {
  const std::string eor = "-57328\r\n", blank = "1.70141e+038\r\n";
  const struct {
    const char* name;
    std::string survey;
    std::string values;
  } cases[] = {
      {"first", "-1\r\n-2\r\n-3\r\n" + eor + "-4\r\n" + eor + "-5\r\n" + eor,
       "-1\r\n-2\r\n-3\r\n-4\r\n" + blank + blank + "-5\r\n" + blank + blank},
      {"middle", "-1\r\n" + eor + "-2\r\n-57296\r\n-3\r\n" + eor + "-4\r\n-5\r\n" + eor,
       "-1\r\n" + blank + blank + "-2\r\n" + blank + "-3\r\n-4\r\n-5\r\n" + blank},
      {"last", "-1\r\n" + eor + "-2\r\n" + eor + "-3\r\n-4\r\n-5\r\n" + eor,
       "-1\r\n" + blank + blank + "-2\r\n" + blank + blank + "-3\r\n-4\r\n-5\r\n"},
      {"last and open", "-1\r\n" + eor + "-2\r\n" + eor + "-3\r\n-4\r\n-5\r\n-57312\r\n",
       "-1\r\n" + blank + blank + "-2\r\n" + blank + blank + "-3\r\n-4\r\n-5\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files.Set("rows.raw", c.survey);
    ConvertSurvey("rows");
    EXPECT_EQ(files.removed_scratch["rows"], " 3 \r\n 3 \r\n0 2 \r\n0 2 \r\n-5 -1 \r\n" + c.values);
    EXPECT_EQ(files.Get("rows.grd").substr(0, 14), "DSAA\r\n 3  3 \r\n");
  }
}

// A survey of `columns` readings in each of `rows` rows, reading value x + 100 y.
std::string SquareSurvey(int columns, int rows) {
  std::string survey;
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= columns; ++x) survey += std::to_string(x + 100 * y) + "\r\n";
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

TEST_F(ConvertTest, GridOf16384CellsIsTheLargest) {
  files.Set("big.raw", SquareSurvey(127, 127));
  ConvertSurvey("big");
  const std::string grd = files.Get("big.grd");
  std::istringstream lines(grd);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 5u + 127u);
  EXPECT_EQ(all[1], " 127  127 \r");
  EXPECT_EQ(all[4], "101  12827\r");
  // The first grid row is the survey's last, the last the survey's first.
  std::string first = " 12701 ", last = " 101 ";
  EXPECT_EQ(all[5].substr(0, first.size()), first);
  EXPECT_EQ(all.back().substr(0, last.size()), last);
  EXPECT_EQ(all.back().substr(all.back().size() - 7), " 227 \r\r");
  // X 10 and on leave 10 spaces of their zone.
  const std::string dat = files.Get("big.dat");
  EXPECT_NE(
      dat.find("\r\n 10 " + std::string(10, ' ') + " 0 " + std::string(11, ' ') + " 12711 \r\n"),
      std::string::npos);
  EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), 127 * 127);
}

// The first pass refuses a grid beyond the cell limit, (nx + 1) * (ny + 1) > 16384, before
// anything is written; a grid at the limit converts.
TEST_F(ConvertTest, FirstPassRefusesExactlyTheGridsBeyondTheLimit) {
  std::string empty_rows;
  for (int i = 0; i < 16383; ++i) empty_rows += "-57328\r\n";
  const std::string one_column = SquareSurvey(1, 8191);  // 2 x 8192
  std::string one_long_row;
  for (int i = 0; i < 20000; ++i) one_long_row += "7\r\n";
  struct Case {
    const char* name;
    std::string survey;
    ErrorNumber number;
  };
  const Case cases[] = {
      {"square", SquareSurvey(127, 127), 0},
      {"one_column_wider", SquareSurvey(128, 127), err::kSubscriptOutOfRange},
      {"empty_rows", empty_rows, 0},
      {"one_more_empty_row", empty_rows + "-57328\r\n", err::kSubscriptOutOfRange},
      {"column", one_column, 0},
      // A reading after the last end-of-row token opens one more row.
      {"open_row", one_column + "7\r\n", err::kSubscriptOutOfRange},
      // End-of-survey tokens after a row's last reading do not widen it.
      {"trailing_end_of_survey", one_column + "7\r\n-57312\r\n-57312\r\n",
       err::kSubscriptOutOfRange},
      // More tokens than any grid that fits has cells: the rest is only counted.
      {"more_tokens_than_cells", one_long_row, err::kSubscriptOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.Set(std::string(c.name) + ".raw", c.survey);
    EXPECT_EQ(ConvertFailure(c.name), c.number);
    EXPECT_LE(Conversion().TokenTable.size(), 16384u) << "the table outgrew any grid that fits";
    EXPECT_EQ(files.Hidden(), std::vector<std::string>{}) << "work file left";
    EXPECT_EQ(files.Exists(std::string(c.name) + ".grd"), c.number == 0);
    EXPECT_EQ(files.open_handles, 0);
  }
}

TEST_F(ConvertTest, ConvertOnlyEndsTheProgram) {
  files.Set("one.raw", "-5\r\n-57328\r\n");
  Conversion().ConvertOnlyFlag = 1;
  EXPECT_THROW(ConvertSurvey("one"), ProgramExit);
  EXPECT_EQ(files.Get("one.grd"), "DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-5 -5\r\n-5 \r\r\n");
}

// A failing file operation reaches the handler where it failed, so that a retry can repeat
// just that operation. A reading that overflows is no operation to repeat: it comes back to the
// caller, and only the top of the reception's flow hands it to the handler.
TEST_F(ConvertTest, FileFailuresGoToTheHandlerAndAnOverflowToTheCaller) {
  EXPECT_EQ(ConvertFailure("absent"), err::kFileNotFound);
  EXPECT_EQ(handled, std::vector<ErrorNumber>{err::kFileNotFound});
  files.Set("bad.raw", "1E39\r\n-57328\r\n");
  EXPECT_EQ(ConvertFailure("bad"), err::kOverflow);
  EXPECT_EQ(handled, std::vector<ErrorNumber>{err::kFileNotFound});
  // A full disk while the grid file is written: the outputs of an earlier conversion stay
  // whole, and nothing half written is left beside them, the work file included.
  files.Set("full.raw", SquareSurvey(60, 60));
  files.Set("full.grd", "old grid");
  files.Set("full.dat", "old xyz");
  files.write_fault = {.at = 2, .number = err::kDiskFull};  // past the work file's one write
  EXPECT_EQ(ConvertFailure("full"), err::kDiskFull);
  EXPECT_EQ(handled, (std::vector<ErrorNumber>{err::kFileNotFound, err::kDiskFull}));
  EXPECT_EQ(files.Get("full.grd"), "old grid");
  EXPECT_EQ(files.Get("full.dat"), "old xyz");
  EXPECT_EQ(files.Hidden(), std::vector<std::string>{});
  EXPECT_EQ(files.open_handles, 0);
}

// A signal that ends the run while the grid files are written: the run unwinds from the next
// checkpoint, and nothing of this conversion is left but the older outputs, whole.
TEST_F(ConvertTest, AnEndingSignalLeavesTheOlderOutputsWhole) {
  test_support::ConsoleFakes fakes;
  files.Set("site.raw", SquareSurvey(30, 30));
  files.Set("site.grd", "old grid");
  files.Set("site.dat", "old xyz");
  files.on_create = [](const std::string& name) {
    if (name == "site.grd") platform::NoteEndingSignal(SIGTERM);
  };
  EXPECT_THROW(ConvertSurvey("site"), platform::EndingSignal);
  platform::ForgetEndingSignal();
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"site.raw", "site.grd", "site.dat"}));
  EXPECT_EQ(files.Get("site.grd"), "old grid");
  EXPECT_EQ(files.Get("site.dat"), "old xyz");
  EXPECT_EQ(files.open_handles, 0);
  EXPECT_TRUE(handled.empty());
}

TEST_F(ConvertTest, LongSurveyHoldsEveryToken) {
  std::string survey;
  for (int i = 0; i < 6000; ++i) survey += "1\r\n-57328\r\n";
  files.Set("long.raw", survey);
  // 12000 tokens: one column of 6000 rows, within the cell limit (2 x 6001).
  ConvertSurvey("long");
  EXPECT_EQ(Conversion().Counters.ny, 6000.0f);
  EXPECT_EQ(Conversion().TokenTable.size(), 0u) << "the table is given back before the read-back";
  const std::string dat = files.Get("long.dat");
  EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), 6000);
}

// Readings of every length (a few longer than a block of the token store), many enough to
// fill several blocks, reach the work file as they were written, in order.
TEST_F(ConvertTest, ReadingsOfAnyLengthKeepTheirTextAndOrder) {
  std::vector<std::string> readings;
  for (std::size_t length : {251, 252, 253, 300, 70000, 200000}) {
    readings.push_back("-2.5" + std::string(length - 4, '0'));
  }
  while (readings.size() < 100 * 100) {
    readings.push_back("-2.5" + std::string(readings.size() % 17, '0'));
  }
  std::string survey, values;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    survey += readings[i] + "\r\n";
    values += readings[i] + "\r\n";
    if (i % 100 == 99) survey += "-57328\r\n";
  }
  files.Set("lengths.raw", survey + "-57312\r\n");
  ConvertSurvey("lengths");
  EXPECT_EQ(files.removed_scratch["lengths"],
            " 100 \r\n 100 \r\n0 99 \r\n0 99 \r\n-2.5 -2.5 \r\n" + values);
  EXPECT_EQ(Conversion().TokenTable.size(), 0u) << "the table is given back before the read-back";
}

// The values of a work file: its lines after the five of the header.
std::string WorkFileValues(const std::string& work) {
  std::size_t at = 0;
  for (int line = 0; line < 5 && at != std::string::npos; ++line) {
    at = work.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? "" : work.substr(at);
}

// A reading kept as its line in the survey joins the run of the line before it only where it
// follows that line directly: an end-of-survey token between them is stored as nothing (its
// place in the row is the blank at the row's end), yet its line lies between the two.
TEST_F(ConvertTest, ALongReadingAfterAnEndOfSurveyTokenIsItsOwnLine) {
  const std::string first = "-2.5" + std::string(296, '0');
  const std::string second = "-3.5" + std::string(296, '0');
  files.Set("gap.raw", first + "\r\n-57312\r\n" + second + "\r\n-57328\r\n-57312\r\n");
  ConvertSurvey("gap");
  EXPECT_EQ(WorkFileValues(files.removed_scratch["gap"]),
            first + "\r\n" + second + "\r\n1.70141e+038\r\n");
}

// Every reading reaches the work file as one value line that reads back to its value: as it
// was written where it can, as its value where a blank, comma or line break would split it,
// whichever way the first pass kept it (a copy of its text, its line in the survey, or its
// field there, read again by the field rules).
TEST_F(ConvertTest, EveryReadingIsWrittenAsOneValueLine) {
  const std::string zeros(70, '0'), letters(70, 'x'), long_zeros(9000, '0');
  const std::string nul(1, '\0');
  const struct {
    std::string survey;  // the bytes of the reading in the survey
    std::string lines;   // its lines in the work file
  } cases[] = {
      {"\"-2.5,7\"\r\n", "-2.5\r\n"},
      {"\"1 2\"\r\n", "12\r\n"},
      {"-3 5abc\r\n", "-35\r\n"},
      {"\"-4." + zeros + ",5\"\r\n", "-4\r\n"},
      {"\"-4." + zeros + "\r\n5\"\r\n", "-4\r\n"},
      {"\"-0250\"\r\n", "-0250\r\n"},
      {"  -0250  \r\n", "-0250\r\n"},
      {"-0250" + letters + "\r\n", "-0250" + letters + "\r\n"},
      {"-0251" + letters + "\r\n", "-0251" + letters + "\r\n"},
      {"-0252" + letters + "   \r\n", "-0252" + letters + "\r\n"},
      {"ab\n\rcd\r\n", "abcd\r\n"},
      {"-7\r-8\r\n", "-7\r\n-8\r\n"},
      {"-9\t\r\n", "-9\t\r\n"},
      {"\r\n", "\r\n"},
      {"-57296\r\n", "1.70141e+038\r\n"},
      {" -2." + std::string(246, '0') + "\r\n", "-2." + std::string(246, '0') + "\r\n"},
      {" -2." + std::string(247, '0') + "\r\n", "-2." + std::string(247, '0') + "\r\n"},
      {" -2." + std::string(248, '0') + "\r\n", "-2." + std::string(248, '0') + "\r\n"},
      {" -1." + std::string(9000, '0') + "\r\n", "-1." + std::string(9000, '0') + "\r\n"},
      {"-1." + std::string(9000, '0') + "\r\n", "-1." + std::string(9000, '0') + "\r\n"},
      {"-6" + letters + "\r\n", "-6" + letters + "\r\n"},
      {"\t -1." + long_zeros + "\r\n", "-1." + long_zeros + "\r\n"},
      {"-1." + long_zeros + "   \r\n", "-1." + long_zeros + "\r\n"},
      {"-1." + long_zeros + "\t\r\n", "-1." + long_zeros + "\t\r\n"},
      {"-1." + long_zeros + nul + long_zeros + "\r\n", "-1." + long_zeros + long_zeros + "\r\n"},
      {"-1." + long_zeros + "\n\r" + long_zeros + "\r\n", "-1." + long_zeros + long_zeros + "\r\n"},
      {"\"-1." + long_zeros + "\"\r\n", "-1." + long_zeros + "\r\n"},
      {"-1." + long_zeros + ",-3\r\n", "-1." + long_zeros + "\r\n-3\r\n"},
      {"-1." + long_zeros + "\r-3\r\n", "-1." + long_zeros + "\r\n-3\r\n"},
      {"\"-1." + long_zeros + " 5\"\r\n", "-1\r\n"},
  };
  std::string survey, values;
  int readings = 0;
  for (const auto& c : cases) {
    survey += c.survey;
    values += c.lines;
    readings += static_cast<int>(std::count(c.lines.begin(), c.lines.end(), '\n'));
  }
  files.Set("forms.raw", survey + "-57328\r\n" + survey + "-57328\r\n-57312\r\n");
  ConvertSurvey("forms");
  EXPECT_EQ(Conversion().Counters.nx, static_cast<float>(readings));
  EXPECT_EQ(WorkFileValues(files.removed_scratch["forms"]), values + values);
  EXPECT_TRUE(files.Exists("forms.grd"));
}

// A survey larger than the rooms it is read into, with readings that lie across two of them
// and one that fills several: every reading is written whole and in its place.
TEST_F(ConvertTest, ReadingsAcrossTheRoomsTheSurveyIsReadInto) {
  std::string survey, values;
  for (int row = 0; row < 5; ++row) {
    for (int x = 0; x < 10; ++x) {
      const std::string reading = "-2.5" + std::string(100000 + row * 10 + x, '0');
      survey += reading + "\r\n";
      values += reading + "\r\n";
    }
    survey += "-57328\r\n";
  }
  const std::string longest = "-1." + std::string(9 << 20, '0');
  survey += longest + "\r\n-57328\r\n";
  values += longest + "\r\n";
  for (int x = 1; x < 10; ++x) values += "1.70141e+038\r\n";
  files.Set("rooms.raw", survey);
  ConvertSurvey("rooms");
  const std::string& work = files.removed_scratch["rooms"];
  const std::string header = " 10 \r\n 6 \r\n0 9 \r\n0 5 \r\n-2.5 -1 \r\n";
  EXPECT_EQ(work.substr(0, header.size()), header);
  EXPECT_TRUE(WorkFileValues(work) == values) << "the values differ";
}

// The core as the report tool calls it: no handler armed, no fatal report wired, the status
// lines to the caller's sink and never to the screen.
class ConvertCoreTest : public test_support::FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    WriteAt(12, 10, "left on the screen");
  }
  test_support::FakeFiles files;
};

TEST_F(ConvertCoreTest, FailuresComeBackToTheCallerWithTheirStep) {
  const std::string screen = TheScreen().Dump();
  std::string wide;  // one open row of 16384 readings: (16384 + 1) x (1 + 1) cells
  for (int i = 0; i < 16384; ++i) wide += "1\r\n";
  struct Case {
    std::string base;
    std::string survey;  // empty: no survey file
    ErrorNumber number;
    const char* where;
    FailingAllocations fail{};
  };
  const Case cases[] = {
      {"absent", "", err::kFileNotFound, "ConvertSurvey"},
      {"overflow", "5\r\n1E39\r\n-57328\r\n", err::kOverflow, "ConvertSurvey"},
      {"wide", wide, err::kSubscriptOutOfRange, "ConvertSurvey"},
      // Far beyond the grid the tokens are only counted, but every value is still taken.
      {"overflow_beyond_the_grid", wide + wide + "1E39\r\n", err::kOverflow, "ConvertSurvey"},
      {"long_overflow", "-2" + std::string(300000, '5') + "\r\n-57328\r\n", err::kOverflow,
       "ConvertSurvey"},
      // No room for the tokens; then none for the grid of 21 x 21 cells.
      {"no_token_room", SquareSurvey(20, 20), err::kOutOfMemory, "ConvertSurvey", {32768}},
      {"no_grid_room",
       SquareSurvey(20, 20),
       err::kOutOfMemory,
       "WriteGridFiles",
       {21 * 21 * sizeof(float), 21 * 21 * sizeof(float)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    if (!c.survey.empty()) files.Set(c.base + ".raw", c.survey);
    std::vector<std::string> lines;
    try {
      failing_allocations = c.fail;
      ConvertSurveyFile(c.base, [&](std::string_view line) { lines.emplace_back(line); });
      failing_allocations = {};
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      failing_allocations = {};
      EXPECT_EQ(failure.number, c.number);
      EXPECT_STREQ(failure.where, c.where);
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(TheScreen().Dump(), screen);
    EXPECT_FALSE(files.Exists(c.base + ".grd"));
    EXPECT_EQ(files.open_handles, 0);
  }
}

// The grid and the XYZ file are one result: whichever step of writing them fails, the older
// pair stays whole, never a new grid beside the old XYZ file.
TEST_F(ConvertCoreTest, TheGridAndXyzFilesAreReplacedTogetherOrNotAtAll) {
  struct Case {
    const char* name;
    FakeFiles::Fault* fault;
    FakeFiles::Fault value;
  };
  const Case cases[] = {
      {"the grid's last write",
       &files.write_fault,
       {.at = 1, .number = err::kDiskFull, .name = "s.grd"}},
      {"the XYZ file's last write",
       &files.write_fault,
       {.at = 1, .number = err::kDeviceIoError, .name = "s.dat"}},
      {"putting both in place", &files.commit_fault, {.at = 1, .number = err::kDiskFull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.Set("s.raw", "-250\r\n-240\r\n-57328\r\n-57312\r\n");
    files.Set("s.grd", "old grid");
    files.Set("s.dat", "old xyz");
    *c.fault = c.value;
    EXPECT_NE(FailureOf([] { ConvertSurveyFile("s", nullptr); }), 0);
    *c.fault = {};
    EXPECT_EQ(files.Get("s.grd"), "old grid");
    EXPECT_EQ(files.Get("s.dat"), "old xyz");
    EXPECT_TRUE(files.Hidden().empty());
    EXPECT_EQ(files.open_handles, 0);
  }
  ConvertSurveyFile("s", nullptr);
  EXPECT_EQ(files.Get("s.grd"), "DSAA\r\n 2  1 \r\n0 1\r\n0 0\r\n-250 -240\r\n-250 -240 \r\r\n");
  EXPECT_NE(files.Get("s.dat"), "old xyz");
}

TEST_F(ConvertCoreTest, StatusLinesGoToTheSinkAndTheProgramGoesOn) {
  const std::string screen = TheScreen().Dump();
  files.Set("site/a.raw", "-5\r\n-57328\r\n");
  Conversion().ConvertOnlyFlag = 1;  // only halfcell's ConvertSurvey ends the program on it
  std::vector<std::string> lines;
  ConvertSurveyFile("site/a", [&](std::string_view line) { lines.emplace_back(line); });
  Conversion().ConvertOnlyFlag = 0;
  EXPECT_EQ(lines, (std::vector<std::string>{"creating site/a.dat" + std::string(25, ' '),
                                             "creating site/a.grd" + std::string(21, ' ')}));
  EXPECT_EQ(TheScreen().Dump(), screen);
  EXPECT_EQ(files.Get("site/a.grd"), "DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-5 -5\r\n-5 \r\r\n");
  EXPECT_TRUE(files.Exists("site/a.dat"));
  EXPECT_EQ(files.Hidden(), std::vector<std::string>{});
  // No sink at all is allowed.
  ConvertSurveyFile("site/a", nullptr);
  EXPECT_TRUE(files.Exists("site/a.grd"));
}

}  // namespace
}  // namespace halfcell
