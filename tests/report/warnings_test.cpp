// Doubtful readings through the built tool: each kind of warning in --json, on standard error
// and on the page; --strict makes them errors; --volts mends the commonest.
#include "tools/report/judge/warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <variant>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/draw/page_plots.h"
#include "tools/report/judged_survey.h"
#include "tools/report/options.h"
#include "tools/report/survey_page.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::RunCommand;
using test::RunReportTool;

// The tests name their files without a directory. The tool runs in the test's current directory
// and so finds them under the same names.
class Warnings : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

// A survey file as the logger stores it: one field per line, CR LF.
void WriteSurvey(const std::string& path, const std::vector<std::string>& fields) {
  // Binary mode keeps the CR LF exactly as written on every platform.
  std::ofstream out(path, std::ios::binary);
  for (const std::string& f : fields) out << f << "\r\n";
}

TEST_F(Warnings, EachKindIsSaidInJsonOnStandardErrorAndOnThePageAndStrictFailsOnIt) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;  // or, when empty, a survey file of `fields`
    std::vector<std::string> fields;
    const char* options;
    const char* warning;
  } const cases[] = {
      {"volts",
       {{-0.13, -0.47}, {-0.2, -0.3}},
       {},
       "",
       "every reading is below 5 in magnitude: probably volts, not mV"},
      {"reversed", {{120, 200}, {150, 90}}, {}, "", "every reading is positive"},
      {"positive",
       {{-200, 291}, {-250, -300}},
       {},
       "",
       "1 reading more positive than +100 mV, at row 1, column 2 (+291 mV)"},
      {"negative",
       {{-200, -1174}, {-1080, -300}},
       {},
       "",
       "2 readings more negative than -1000 mV, at row 1, column 2 (-1174 mV); row 2, column 1 "
       "(-1080 mV)"},
      {"calomel",
       {{-200, -950}, {-250, -300}},
       {},
       "--electrode sce ",
       "1 reading more negative than -925 mV"},
      {"single", {{-250, kMissing}}, {}, "", "the survey has a single reading"},
      {"none", {{kMissing, kMissing}}, {}, "", "the survey has no readings"},
      {"fields",
       {},
       {"abc", "-1x90", "-250", "-57328", "-240", "-57328", "-57312"},
       "",
       "2 fields are not a number but read as one, line 1 ('abc'), 2 ('-1x90')"},
      {"blank",
       {},
       {"-200", "", "-57328", "-57312"},
       "",
       "1 field is not a number but read as one, line 2 (empty)"},
      // "-2,5" is two fields: its row is one longer than the others.
      {"comma",
       {},
       {"-200", "-2,5", "-57328", "-230", "-240", "-57328", "-250", "-260", "-57328", "-57312"},
       "",
       "rows of unequal length: most have 2 positions, row 1 (line 1) has 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + (c.rows.empty() ? ".raw" : ".grd");
    if (c.rows.empty()) {
      WriteSurvey(file, c.fields);
    } else {
      test::WriteDsaaGrid(file, c.rows);
    }
    const auto json_run = RunReportTool(std::string("--json ") + c.options + file);
    // A file that was read is done, whatever its warnings.
    EXPECT_EQ(json_run.status, 0) << json_run.err;
    const auto json = nlohmann::json::parse(json_run.out);
    const std::string expected = file + ": " + c.warning;
    bool found = false;
    for (const auto& w : json[0]["warnings"]) {
      found = found || w.get<std::string>().rfind(expected, 0) == 0;
    }
    EXPECT_TRUE(found) << json[0]["warnings"].dump();
    EXPECT_NE(json_run.err.find("halfcell-report: warning: " + expected), std::string::npos)
        << json_run.err;

    const auto page_run = RunReportTool(std::string(c.options) + "-o page.pdf " + file);
    EXPECT_EQ(page_run.status, 0) << page_run.err;
    const std::string page = RunCommand("pdftotext -layout page.pdf -").out;
    EXPECT_NE(page.find("Warning: " + expected.substr(0, 60)), std::string::npos) << page;

    const auto strict = RunReportTool(std::string("--strict --json ") + c.options + file);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(nlohmann::json::parse(strict.out)[0]["error"].get<std::string>().rfind("--strict", 0),
              0u);
  }
}

// The readings are negative, more than one, over 5 in magnitude and short of -1000, so none of the
// kinds above applies. Standard error must be empty as well.
TEST_F(Warnings, ASoundSurveyHasNoneAndPassesStrict) {
  test::WriteDsaaGrid("good.grd", {{-200, -250}, {-300, -400}});
  const auto run = RunReportTool("--strict --json good.grd");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(nlohmann::json::parse(run.out)[0]["warnings"], nlohmann::json::array());
}

TEST_F(Warnings, VoltsAreMultipliedInto_mV) {
  test::WriteDsaaGrid("volts.grd", {{-0.13, -0.47}, {-0.2, -0.3}});
  const auto run = RunReportTool("--volts --json volts.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out)[0];
  EXPECT_DOUBLE_EQ(json["min"].get<double>(), -470);
  EXPECT_DOUBLE_EQ(json["max"].get<double>(), -130);
  EXPECT_EQ(
      json["counts"],
      (nlohmann::json{{"unlikely", 1}, {"uncertain", 2}, {"likely", 1}, {"not_classified", 0}}));
  EXPECT_EQ(json["warnings"], nlohmann::json::array());
}

// The inf counts as a missing cell and stays out of the mean, (-250 - 200) / 2 = -225. Had it been
// summed, the mean would be infinite, which JSON cannot hold as a number.
TEST_F(Warnings, ValuesThatAreNoReadingsAreMissingNeverNullStatistics) {
  std::ofstream("odd.grd", std::ios::binary)
      << "DSAA\r\n 3  1 \r\n0 2\r\n0 0\r\n-250 -200\r\n-250 inf -200 \r\r\n";
  const auto run = RunReportTool("--json odd.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out)[0];
  EXPECT_EQ(json["readings"], 2);
  EXPECT_EQ(json["missing"], 1);
  EXPECT_DOUBLE_EQ(json["mean"].get<double>(), -225);
  EXPECT_NE(json["warnings"][0].get<std::string>().find("1 cell holds no finite reading"),
            std::string::npos);
}

// Half of the eight cells are blanks, each spelt differently. The others give (-100 - 300 - 200 -
// 200) / 4 = -200; a single blank taken for a reading would swamp that mean.
TEST_F(Warnings, EverySpellingOfTheBlankGivesGdalsCountAndMean) {
  std::ofstream("blanks.grd", std::ios::binary)
      << "DSAA\r\n 4  2 \r\n0 3\r\n0 1\r\n-300 -100\r\n"
      << "-100 1.7014100091878e+38 -300 1.70141e+038 \r\r\n"
      << "1.70141E38 -200 1.70141e+38 -200 \r\r\n";
  const auto run = RunReportTool("--json blanks.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out)[0];
  EXPECT_EQ(json["readings"], 4);
  EXPECT_EQ(json["missing"], 4);
  EXPECT_DOUBLE_EQ(json["mean"].get<double>(), -200);
  // GDAL works out the same figures on its own. It comes after the tool's run, as -stats can leave
  // a file with its results beside the grid.
  const auto gdal = RunCommand("gdalinfo -stats blanks.grd");
  EXPECT_NE(gdal.out.find("STATISTICS_MEAN=-200"), std::string::npos) << gdal.out;
  EXPECT_NE(gdal.out.find("STATISTICS_VALID_PERCENT=50"), std::string::npos) << gdal.out;
}

TEST_F(Warnings, OneActiveCellAmongManyIsCountedAndNotRoundedAway) {
  std::vector<std::vector<double>> rows(127, std::vector<double>(127, -100));
  rows[40][90] = -500;
  test::WriteDsaaGrid("one.grd", rows);
  const auto json = nlohmann::json::parse(RunReportTool("--json one.grd").out)[0];
  EXPECT_EQ(json["counts"]["likely"], 1);
  EXPECT_EQ(json["counts"]["unlikely"], 16128);
  ASSERT_EQ(RunReportTool("one.grd").status, 0);
  const std::string page = RunCommand("pdftotext -layout one.pdf -").out;
  EXPECT_NE(page.find("1 reading, < 0.1 %"), std::string::npos) << page;
  EXPECT_NE(page.find("16128 readings, > 99.9 %"), std::string::npos) << page;
  // The table of the worst readings starts with it: row 41 of the survey file, column 91.
  EXPECT_TRUE(std::regex_search(page, std::regex("-500 +90 +86 +41 +91\n"))) << page;
  // Through a pipe the terminal map has no escape byte, and still shows the cell.
  const auto show = RunReportTool("--show one.grd");
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.out.find('\x1b'), std::string::npos);
  EXPECT_NE(show.out.find('#'), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("likely 1 (< 0.1 %)"), std::string::npos) << show.out;
}

TEST_F(Warnings, DoubtfulReadingsAreNotClassifiedOnTheOutputsNorOnTheOverview) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::size_t not_classified;
    nlohmann::json classes;  // shares of the classified readings
    nlohmann::json mean;     // of the classified readings
    double mean_with_doubtful;
    const char* page;  // the page's not-classified line, a pattern
  } const cases[] = {
      {"reversed",
       {{120, 190}, {150, 170}},
       4,
       {{"unlikely", nullptr}, {"uncertain", nullptr}, {"likely", nullptr}},
       nullptr,
       157.5,
       "not classified \\(doubtful\\) +4 readings"},
      {"volts",
       {{-0.13, -0.47}, {-0.2, -0.3}},
       4,
       {{"unlikely", nullptr}, {"uncertain", nullptr}, {"likely", nullptr}},
       nullptr,
       -0.275,
       "not classified \\(doubtful\\) +4 readings"},
      // Two faults were the survey's only "likely" readings.
      {"faults",
       {{-150, -1200, -180}, {-250, -1001, -170}},
       2,
       {{"unlikely", 75.0}, {"uncertain", 25.0}, {"likely", 0.0}},
       -187.5,
       -2951.0 / 6,
       "not classified \\(doubtful\\) +2 readings"},
  };
  std::string files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".grd";
    test::WriteDsaaGrid(file, c.rows);
    files += file + " ";
    const auto json = nlohmann::json::parse(RunReportTool("--json " + file).out)[0];
    EXPECT_EQ(json["counts"]["not_classified"], c.not_classified);
    EXPECT_EQ(json["counts"]["likely"].get<std::size_t>() +
                  json["counts"]["uncertain"].get<std::size_t>() +
                  json["counts"]["unlikely"].get<std::size_t>(),
              json["readings"].get<std::size_t>() - c.not_classified);
    EXPECT_EQ(json["classes"], c.classes);
    EXPECT_EQ(json["mean"], c.mean);
    EXPECT_EQ(json["statistics_include_doubtful"], false);
    const auto with =
        nlohmann::json::parse(RunReportTool("--include-doubtful --json " + file).out)[0];
    EXPECT_NEAR(with["mean"].get<double>(), c.mean_with_doubtful, 1e-9);
    EXPECT_EQ(with["classes"], c.classes);
    EXPECT_EQ(with["statistics_include_doubtful"], true);

    ASSERT_EQ(RunReportTool(file).status, 0);
    const std::string page = RunCommand("pdftotext -layout " + std::string(c.name) + ".pdf -").out;
    EXPECT_TRUE(std::regex_search(page, std::regex(c.page))) << page;
    EXPECT_NE(page.find("without the " + std::to_string(c.not_classified) + " doubtful readings"),
              std::string::npos)
        << page;
    // --stats: the last column of the file's row counts them (the lines under it are its
    // analysis).
    const std::string stats =
        std::regex_replace(RunReportTool("--stats " + file).out, std::regex("\n#   [^\n]*"), "");
    std::ostringstream last;
    last << ' ' << c.not_classified << "\n$";
    EXPECT_TRUE(std::regex_search(stats, std::regex(last.str()))) << stats;
  }
  // The overview's row of each survey agrees: the class of the faults is empty, and the last
  // column counts what was left out.
  ASSERT_EQ(RunReportTool("-o all.pdf " + files).status, 0);
  const std::string overview = RunCommand("pdftotext -layout -f 1 -l 1 all.pdf -").out;
  EXPECT_TRUE(std::regex_search(overview, std::regex("reversed\\.grd.* - +- +- +4\n"))) << overview;
  EXPECT_TRUE(std::regex_search(overview, std::regex("volts\\.grd.* - +- +- +4\n"))) << overview;
  EXPECT_TRUE(std::regex_search(
      overview, std::regex("faults\\.grd.* 3, 75\\.0 % +1, 25\\.0 % +0, 0\\.0 % +2\n")))
      << overview;
}

TEST_F(Warnings, TheCellsThatFieldsAndShortRowsMakeAreMarkedInJson) {
  // Row 1: -100, an empty line (0), -2 and 5 from one line; row 2: -250, "12abc" (12), a
  // missing reading, and a blank that pads it to four.
  WriteSurvey("odd.raw",
              {"-100", "", "-2,5", "-57328", "-250", "12abc", "-57296", "-57328", "-57312"});
  const auto run = RunReportTool("--json odd.raw");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out)[0];
  EXPECT_EQ(json["marked_cells"], nlohmann::json::parse(R"([
      {"row": 1, "column": 2, "why": "empty", "line": 2, "field": ""},
      {"row": 2, "column": 2, "why": "not a number", "line": 6, "field": "12abc"},
      {"row": 2, "column": 4, "why": "padding"}])"));
  EXPECT_NE(run.err.find("2 fields are not a number but read as one, line 2 (empty), 6 ('12abc')"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("row 2 (line 5) has 3"), std::string::npos) << run.err;
  // A grid has no fields of its own to mark.
  test::WriteDsaaGrid("plain.grd", {{-100, -200}});
  EXPECT_EQ(nlohmann::json::parse(RunReportTool("--json plain.grd").out)[0]["marked_cells"],
            nlohmann::json::array());
}

TEST_F(Warnings, CellsFromFieldsThatAreNoNumbersAreNotClassifiedOnAnyOutput) {
  // An empty line (read as 0) and a word (0 too) among normal readings: as readings they would
  // be two more "corrosion unlikely".
  WriteSurvey("odd.raw", {"-150", "", "-400", "-57328", "-300", "abc", "-160", "-57328", "-420",
                          "-180", "-250", "-57328", "-57312"});
  std::filesystem::copy_file("odd.raw", "odd2.raw");
  const auto run = RunReportTool("--json odd.raw");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out)[0];
  EXPECT_EQ(json["readings"], 9);
  EXPECT_EQ(json["counts"],
            nlohmann::json::parse(
                R"({"unlikely": 3, "uncertain": 2, "likely": 2, "not_classified": 2})"));
  EXPECT_NEAR(json["classes"]["unlikely"].get<double>(), 300.0 / 7, 1e-9);
  EXPECT_EQ(json["max"], -150.0);  // the zeros are left out of the statistics
  EXPECT_EQ(nlohmann::json::parse(RunReportTool("--include-doubtful --json odd.raw").out)[0]["max"],
            0.0);
  EXPECT_NE(run.err.find("line 2 (empty), 6 ('abc'); not classified"), std::string::npos)
      << run.err;

  const std::string stats = RunReportTool("--stats odd.raw").out;
  EXPECT_TRUE(std::regex_search(stats, std::regex("odd\\.raw .* 42\\.9 +28\\.6 +28\\.6 +2\n")))
      << stats;
  const std::string show = RunReportTool("--show odd.raw").out;
  // The map's characters name classes: the marked cells (row 1 and 2, column 2) show as in
  // none, the fault-free ones by their class.
  EXPECT_TRUE(std::regex_search(show, std::regex("\n\\.+\\?+#+\n"))) << show;
  EXPECT_TRUE(std::regex_search(show, std::regex("\n\\++\\?+\\.+\n"))) << show;
  EXPECT_NE(show.find("? no class"), std::string::npos) << show;
  // Closer together than usual, so that the last count is not cut at 80 columns.
  EXPECT_NE(show.find("unlikely 3 (42.9 %)  uncertain 2 (28.6 %)  likely 2 (28.6 %)  "
                      "not classified 2\n"),
            std::string::npos)
      << show;
  ASSERT_EQ(RunReportTool("odd.raw").status, 0);
  const std::string page = RunCommand("pdftotext -layout odd.pdf -").out;
  EXPECT_TRUE(std::regex_search(page, std::regex("3 readings, 42\\.9 %"))) << page;
  EXPECT_TRUE(std::regex_search(page, std::regex("not classified \\(doubtful\\) +2 readings")))
      << page;
  EXPECT_NE(page.find("Not classified: 2 doubtful readings, out of the classes, plots and worst "
                      "readings; their map colours are no class\n"),
            std::string::npos)
      << page;
  ASSERT_EQ(RunReportTool("-o both.pdf odd.raw odd2.raw").status, 0);
  const std::string overview = RunCommand("pdftotext -layout -f 1 -l 1 both.pdf -").out;
  EXPECT_TRUE(std::regex_search(
      overview, std::regex("odd2\\.raw.* 3, 42\\.9 % +2, 28\\.6 % +2, 28\\.6 % +2\n")))
      << overview;
}

TEST_F(Warnings, TheAnalysisAndTheExportsLeaveTheMarkedCellsOutToo) {
  // The empty line and the word of the survey above: as readings of 0 they would be the 95th
  // percentile and two of the "worst" readings exported.
  WriteSurvey("odd.raw", {"-150", "", "-400", "-57328", "-300", "abc", "-160", "-57328", "-420",
                          "-180", "-250", "-57328", "-57312"});
  const auto json = nlohmann::json::parse(RunReportTool("--json odd.raw").out)[0];
  EXPECT_EQ(json["percentiles"]["95"], -153.0);
  EXPECT_EQ(json["areas"]["not_classified"], 2.0);
  ASSERT_EQ(RunReportTool("--export geojson odd.raw").status, 0);
  const auto worst = nlohmann::json::parse(test::ReadFile("odd-worst.geojson"))["features"];
  EXPECT_EQ(worst.size(), 7u);
  for (const auto& f : worst) EXPECT_LE(f["properties"]["value"].get<double>(), -150) << f;

  // Classes by the structure's own thresholds are made again, and still leave them out: two
  // populations about -150 and -450 mV, and an empty line among them.
  std::vector<std::string> fields;
  for (int k = 0; k < 60; ++k) {
    fields.push_back(k == 5 ? "" : std::to_string((k < 30 ? -150 : -450) + (k * 7) % 31 - 15));
    if (k % 10 == 9) fields.push_back("-57328");
  }
  WriteSurvey("two.raw", fields);
  const auto own =
      nlohmann::json::parse(RunReportTool("--thresholds structure --json two.raw").out)[0];
  ASSERT_NE(own["thresholds"][0], -200.0) << own["warnings"];
  EXPECT_EQ(own["counts"]["not_classified"], 1);
  EXPECT_EQ(own["counts"]["unlikely"].get<int>() + own["counts"]["uncertain"].get<int>() +
                own["counts"]["likely"].get<int>(),
            59);
}

TEST_F(Warnings, TheMarkedCellIsTheOneTheConversionMadeOfTheField) {
  // The conversion's field reader ends a field at a comma or a CR, never at a LF alone, and
  // keeps a quoted comma: the cell a field made is counted the same way.
  struct Case {
    const char* name;
    std::string bytes;
    int nx, ny;
    const char* marked;
  } const cases[] = {
      {"quoted", "-100\r\n\"-2,5\"\r\n-57328\r\n-300\r\n-400\r\n-57328\r\n", 2, 2,
       R"([{"row": 1, "column": 2, "why": "not a number", "line": 2, "field": "-2,5"}])"},
      {"bare_cr", "-100\r-200\r-57328\r-300\r\r-57328\r", 2, 2,
       R"([{"row": 2, "column": 2, "why": "empty", "line": 5, "field": ""}])"},
      {"lf_only", "-100\n-200\n-300\n", 1, 1,
       R"([{"row": 1, "column": 1, "why": "not a number", "line": 1, "field": "-100-200-300"}])"},
      // A row one reading longer than the others: the reading past them is in no class.
      {"longer", "-100,-200\r\n-57328\r\n-300,-400,-500\r\n-57328\r\n-150,-250\r\n-57328\r\n", 3, 3,
       R"([{"row": 1, "column": 3, "why": "padding"}, {"row": 2, "column": 3, "why": "longer row"},
           {"row": 3, "column": 3, "why": "padding"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".raw";
    std::ofstream(file, std::ios::binary) << c.bytes;
    const auto run = RunReportTool("--json " + file);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out)[0];
    EXPECT_EQ(json["nx"], c.nx);
    EXPECT_EQ(json["ny"], c.ny);
    EXPECT_EQ(json["marked_cells"], nlohmann::json::parse(c.marked));
    EXPECT_EQ(json["counts"]["not_classified"], 1);
  }
}

TEST_F(Warnings, FaultReadingsStayOutOfThePlotsAndTheWorstReadings) {
  // Two faults beyond -1000 mV: in the histogram they would sit in a bar coloured "likely",
  // and they would head the worst readings.
  test::WriteDsaaGrid(
      "faults.grd",
      {{-150, -1200, -180, -420}, {-250, -1001, -170, -380}, {-300, -210, -160, -190}});
  const Options o = std::get<Options>(ParseCommandLine({"faults.grd"}));
  int lines = 0;
  const Survey v = LoadAndJudge("faults.grd", o, lines);
  const SurveyPage page = MakePage(v, o, {"halfcell-report", 1, 1});
  ASSERT_EQ(page.statistics.not_classified, 2u);
  std::size_t binned = 0;
  for (std::size_t n : page.histogram.counts) binned += n;
  EXPECT_EQ(binned, 10u);
  ASSERT_FALSE(page.histogram.edges.empty());
  EXPECT_GT(page.histogram.edges.front(), -1001);
  ASSERT_FALSE(page.cumulative.empty());
  EXPECT_EQ(page.cumulative.front().potential, -420);
  ASSERT_FALSE(page.worst.empty());
  EXPECT_EQ(page.worst.front().value, -420);
  for (const PlacedReading& w : page.worst) EXPECT_GE(w.value, -1000) << w.value;

  ASSERT_EQ(RunReportTool("faults.grd").status, 0);
  const std::string text = RunCommand("pdftotext -layout faults.pdf -").out;
  EXPECT_NE(text.find("Most negative classified readings"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-420 +3 +2 +1 +4\n"))) << text;
  EXPECT_FALSE(std::regex_search(text, std::regex("-1200 +1 +2 +1 +2\n"))) << text;
  EXPECT_NE(text.find("Not classified: 2 doubtful readings"), std::string::npos) << text;
  // Nor do the plots' axes run out to them.
  EXPECT_GT(drawing::PotentialRange(page).low, -500);
}

// Blanks around the number, a leading sign or point and an exponent with E or D are accepted.
TEST(NumberText, WhatTheValueRuleReadsAsItStands) {
  for (const char* number : {"-250", "  -250 ", "+12", "1.5", "-.5", "1E+38", "-2.5e-3", "7D2"}) {
    EXPECT_TRUE(IsNumberText(number)) << number;
  }
  // The whole text must be one number: no second point, no exponent without digits, no blank
  // inside, no hexadecimal prefix. An empty text is not a number either.
  for (const char* text : {"abc", "-1x90", "1.2.3", "-", ".", "1E", "12 34", "&H10", ""}) {
    EXPECT_FALSE(IsNumberText(text)) << text;
  }
}

}  // namespace
}  // namespace halfcell::report
