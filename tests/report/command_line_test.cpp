// The built halfcell-report through its command line: JSON and table output, errors, names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "report/report_support.h"
#include "support/scratch_directory.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::RunReportTool;

// The tests name their files without a directory, and two of them list ".", so each relies on
// starting in an empty current directory. gtest builds a new fixture for every test, and with it a
// new scratch_, so no test sees another's files.
class CommandLineRun : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

TEST_F(CommandLineRun, JsonHoldsEveryKeyPerFileAndTheErrorOfAFailedOne) {
  test::WriteDsaaGrid("s.grd", {{-100, -250, kMissing}, {-400, -200, -350}});
  test::WriteDsaaGrid("empty.grd", {{kMissing}});
  std::ofstream("bad.grd") << "not a grid\n";
  // One good grid, one absent, one without readings and one that is no grid, in a single run: the
  // failures set the status to 1 but stop neither the files after them nor the JSON. The array
  // follows the order of the arguments, which the indexes below depend on.
  const auto run = RunReportTool("--json --electrode cse s.grd nothere.grd empty.grd bad.grd");
  EXPECT_EQ(run.status, 1);
  const auto json = nlohmann::json::parse(run.out);
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 4u);

  const auto& s = json[0];
  EXPECT_EQ(s["file"], "s.grd");
  EXPECT_EQ(s["nx"], 3);
  EXPECT_EQ(s["ny"], 2);
  EXPECT_EQ(s["readings"], 5);
  EXPECT_EQ(s["missing"], 1);
  EXPECT_EQ(s["min"], -400);
  EXPECT_EQ(s["max"], -100);
  // The five readings sum to -1300, hence -260; the missing cell counts neither in the sum nor in
  // the divisor. Sorted, they are -400, -350, -250, -200, -100, with -250 in the middle.
  EXPECT_DOUBLE_EQ(s["mean"].get<double>(), -260);
  EXPECT_EQ(s["median"], -250);
  // Deviations 160, 10, -140, 60, -90: squares 25600 + 100 + 19600 + 3600 + 8100 over 4.
  EXPECT_DOUBLE_EQ(s["std"].get<double>(), std::sqrt(57000.0 / 4));
  EXPECT_EQ(s["electrode"], "cse");
  EXPECT_EQ(s["thresholds"], nlohmann::json::array({-200, -350}));
  // -100 unlikely; -250, -200 and -350 (the last two at a threshold) uncertain; -400 likely.
  EXPECT_DOUBLE_EQ(s["classes"]["unlikely"].get<double>(), 20);
  EXPECT_DOUBLE_EQ(s["classes"]["uncertain"].get<double>(), 60);
  EXPECT_DOUBLE_EQ(s["classes"]["likely"].get<double>(), 20);

  // Comparing the whole object also checks that a failed file carries these two keys and no
  // statistics.
  EXPECT_EQ(json[1],
            (nlohmann::json{{"file", "nothere.grd"}, {"error", "No such file or directory"}}));

  // A grid of missing cells alone is read without error: it keeps its full entry, with null where
  // there is nothing to compute from, and gets a warning instead of an "error" key.
  const auto& empty = json[2];
  EXPECT_EQ(empty["readings"], 0);
  EXPECT_EQ(empty["missing"], 1);
  for (const char* key : {"min", "max", "mean", "median", "std"}) {
    EXPECT_TRUE(empty[key].is_null()) << key;
  }
  for (const char* key : {"unlikely", "uncertain", "likely"}) {
    EXPECT_TRUE(empty["classes"][key].is_null()) << key;
  }
  EXPECT_EQ(json[3]["file"], "bad.grd");
  EXPECT_NE(json[3]["error"].get<std::string>().find("not a DSAA grid"), std::string::npos);

  EXPECT_EQ(empty["warnings"], nlohmann::json::array({"empty.grd: the survey has no readings"}));
  EXPECT_EQ(s["warnings"], nlohmann::json::array());
  // These are numbers of readings where "classes" holds percentages. They add up to the 5
  // readings, so the missing cell is not counted under "not_classified".
  EXPECT_EQ(
      s["counts"],
      (nlohmann::json{{"unlikely", 1}, {"uncertain", 3}, {"likely", 1}, {"not_classified", 0}}));

  // Standard error has one line per failed file, naming it, and one per warning.
  EXPECT_EQ(run.err,
            "halfcell-report: nothere.grd: No such file or directory\n"
            "halfcell-report: warning: empty.grd: the survey has no readings\n"
            "halfcell-report: bad.grd: not a DSAA grid\n");
}

TEST_F(CommandLineRun, JsonThresholdsFollowTheElectrode) {
  test::WriteDsaaGrid("s.grd", {{-100, -250}});
  const auto run = RunReportTool("--json --electrode agcl s.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json[0]["electrode"], "agcl");
  EXPECT_EQ(json[0]["thresholds"], nlohmann::json::array({-81, -231}));
  // Against -81 and -231, -100 is uncertain and -250 likely, so one of two readings gives 50.
  // Under the cse thresholds of -200 and -350, -250 would be uncertain and this share 0, so the
  // check fails if only the printed thresholds change.
  EXPECT_DOUBLE_EQ(json[0]["classes"]["likely"].get<double>(), 50);
}

TEST_F(CommandLineRun, StatsPrintsATableAndWritesNoPicture) {
  test::WriteDsaaGrid("s.grd", {{-100, -250}, {-400, kMissing}});
  const auto run = RunReportTool("--stats s.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  // The match includes the column spacing. Deviations from the mean of -250 are 150, 0 and -150,
  // so the standard deviation is the root of 45000 / 2, which is 150; each class holds one reading
  // of three.
  EXPECT_NE(run.out.find("s.grd                      2x2        3       1   -400.0   -100.0   "
                         "-250.0   -250.0    150.0     33.3     33.3     33.3"),
            std::string::npos)
      << run.out;
  // The distance between the iterators is the number of directory entries: the one left is s.grd
  // itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(CommandLineRun, AReportThatCannotBeWrittenIsOneLineAndStatus1) {
  test::WriteDsaaGrid("a.grd", {{-100, -250}});
  test::WriteDsaaGrid("b.grd", {{-100, -250}});
  const auto run = RunReportTool("-o nowhere/r.pdf a.grd b.grd");
  EXPECT_EQ(run.status, 1);
  // Both grids are readable and share one output, so the failure is reported once, under the
  // output's path and not once for each grid.
  EXPECT_EQ(run.err, "halfcell-report: nowhere/r.pdf: error 76: Path not found\n");
}

TEST_F(CommandLineRun, NamesAreMatchedWithoutRegardToCase) {
  test::WriteDsaaGrid("SURVEY.GRD", {{-100, -250}});
  const auto run = RunReportTool("--json survey.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)[0]["readings"], 2);
  ASSERT_EQ(RunReportTool("survey.grd").status, 0);
  // The output takes its stem from the name on disk, not from the spelling on the command line.
  EXPECT_TRUE(std::filesystem::exists("SURVEY.pdf"));
}

TEST_F(CommandLineRun, UsageErrorsExitWith2AndHelpAndVersionWith0) {
  const auto none = RunReportTool("");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("Try 'halfcell-report --help'"), std::string::npos);
  // The shell's printf turns \033 into a real escape byte, and its own "--" keeps it from reading
  // the format as an option. The tool thus receives an unknown option with a terminal sequence
  // inside.
  const auto bad = RunReportTool("\"$(printf -- '--\\033[2Jx')\" s.grd");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.find('\033'), std::string::npos) << "an option's text reached the terminal";
  const auto help = RunReportTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: halfcell-report [options] FILE..."), std::string::npos);
  const auto version = RunReportTool("--version");
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(version.out.rfind("halfcell-report ", 0), 0u);
}

TEST_F(CommandLineRun, AFileNameNeverReachesTheTerminalAsItIs) {
  const auto run = RunReportTool("--stats \"$(printf 'a\\033]0;x\\007.grd')\"");
  EXPECT_EQ(run.status, 1);
  // The escape and bell bytes each become one "?", while the printable characters around them
  // stay, so the name can still be recognised.
  EXPECT_EQ(run.err, "halfcell-report: a?]0;x?.grd: No such file or directory\n");
  EXPECT_EQ(run.out.find('\033'), std::string::npos);
}

}  // namespace
}  // namespace halfcell::report

namespace halfcell::report {
namespace {

TEST_F(CommandLineRun, ASurveyIsConvertedAsHalfcellConvertsItAndAFailedOneSaysWhy) {
  // The copy is spelled Good.RAW but asked for as good.raw, so the names of the files written show
  // which spelling the conversion follows.
  std::filesystem::copy_file(HALFCELL_FIXTURES "/survey/example.raw", "Good.RAW");
  // 1E+39 does not fit a single: the conversion fails with halfcell's "Overflow".
  std::ofstream("bad.raw", std::ios::binary) << "-250\r\n1E+39\r\n-57328\r\n-57312\r\n";
  test::WriteDsaaGrid("grid.grd", {{-100, -250}});
  const auto run = RunReportTool("good.raw bad.raw grid.grd");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("halfcell-report: bad.raw: error 6: Overflow (in ConvertSurvey)\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("halfcell-report: creating Good.dat\n"), std::string::npos) << run.err;

  // The grid and XYZ files are halfcell's, byte for byte; nothing else is left beside them.
  EXPECT_EQ(test::ReadFile("Good.grd"), test::ReadFile(HALFCELL_FIXTURES "/survey/example.grd"));
  EXPECT_EQ(test::ReadFile("Good.dat"), test::ReadFile(HALFCELL_FIXTURES "/survey/example.dat"));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  // The exact set shows that the failed conversion leaves no bad.grd or bad.dat behind, and that
  // grid.grd, already a grid, gains no companion file.
  EXPECT_EQ(names, (std::set<std::string>{"Good.RAW", "Good.grd", "Good.dat", "bad.raw", "grid.grd",
                                          "report.pdf"}));

  // The two surveys that could be read have their pages after the overview.
  const auto pages = test::RunCommand("pdfinfo report.pdf");
  EXPECT_NE(pages.out.find("Pages:           3"), std::string::npos) << pages.out;
  const std::string text = test::RunCommand("pdftotext report.pdf -").out;
  // The report shows the name as it was typed, although the files on disk follow Good.RAW.
  EXPECT_NE(text.find("good.raw"), std::string::npos);
  EXPECT_NE(text.find("Readings 3"), std::string::npos);
}

// On a case-sensitive disk deck.raw and DECK.RAW are two surveys: each conversion the tool
// makes writes its own grid, reads that one back, and leaves the other's in place.
TEST_F(CommandLineRun, SurveysWhoseNamesDifferOnlyInCaseEachKeepTheirOwnGrid) {
  // The two surveys differ in their number of readings, 2 against 1, and in their values, so a
  // grid read back from the wrong one shows in both checks below.
  std::ofstream("deck.raw", std::ios::binary) << "-250\r\n-240\r\n-57328\r\n-57312\r\n";
  std::ofstream("DECK.RAW", std::ios::binary) << "-300\r\n-57328\r\n-57312\r\n";
  // The second pass starts with the grids of the first still in place, so it also covers
  // converting over existing files, with the other survey going first.
  for (const char* order : {"deck.raw DECK.RAW", "DECK.RAW deck.raw"}) {
    SCOPED_TRACE(order);
    const auto run = RunReportTool(std::string("--json ") + order);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& entry : nlohmann::json::parse(run.out)) {
      EXPECT_EQ(entry["readings"], entry["file"] == "deck.raw" ? 2 : 1) << entry.dump();
    }
    EXPECT_NE(test::ReadFile("deck.grd").find("-250"), std::string::npos);
    EXPECT_NE(test::ReadFile("DECK.grd").find("-300"), std::string::npos);
  }
}

}  // namespace
}  // namespace halfcell::report
