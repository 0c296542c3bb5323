// Reading grids, tracing contours and writing GeoTIFFs through the real GDAL.
#include "tools/report/read/survey_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "report/report_support.h"
#include "support/scratch_directory.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::RunCommand;

class SurveyGridTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

TEST_F(SurveyGridTest, CellsComeTheWayUpGdalShowsThemAndBlanksAreMissing) {
  // The conversion's example grid, as halfcell writes it.
  const SurveyGrid g = ReadSurveyGrid(HALFCELL_FIXTURES "/survey/example.grd");
  ASSERT_EQ(g.nx, 3);
  ASSERT_EQ(g.ny, 2);
  // gdal_translate lists the rows in the order it draws them, top first.
  const auto listed = RunCommand("gdal_translate -q -of AAIGrid " HALFCELL_FIXTURES
                                 "/survey/example.grd /vsistdout/");
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::istringstream in(listed.out);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || std::isalpha(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream fields(line);
    rows.emplace_back();
    for (std::string f; fields >> f;) rows.back().push_back(f);
  }
  ASSERT_EQ(rows.size(), 2u) << listed.out;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      const double v = g.At(column, row);
      if (std::isnan(v)) {
        EXPECT_NEAR(std::stod(rows[row][column]), 1.70141e38, 1e33) << row << "," << column;
      } else {
        EXPECT_EQ(v, std::stod(rows[row][column])) << row << "," << column;
      }
    }
  }
  // The first row of the file (-230 and two blanks) is the bottom one.
  EXPECT_EQ(g.At(0, 1), -230);
  EXPECT_TRUE(std::isnan(g.At(1, 1)));
  EXPECT_EQ(g.At(0, 0), -250);
  EXPECT_EQ(g.At(1, 0), -240);
  EXPECT_EQ(g.Missing(), 3u);
  EXPECT_EQ(g.Readings().size(), 3u);
}

TEST_F(SurveyGridTest, OnlyDsaaGridsAreRead) {
  std::ofstream("text.grd") << "no grid here\n";
  // A grid GDAL would read with another driver is refused as well.
  std::ofstream("other.grd") << "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n";
  std::ofstream("bad_count.grd") << "DSAA\r\n 2  2 \r\n0 1\r\n0 1\r\n-5 -1\r\n-5 -1 \r\r\n";
  std::ofstream("no_counts.grd") << "DSAA\r\n 0 \r\n";
  std::ofstream("negative.grd") << "DSAA\r\n 0  -2 \r\n";
  for (const char* name :
       {"text.grd", "other.grd", "bad_count.grd", "no_counts.grd", "negative.grd"}) {
    try {
      ReadSurveyGrid(name);
      ADD_FAILURE() << name << " was read";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find("not a DSAA grid"), std::string::npos) << e.what();
    }
  }
}

TEST_F(SurveyGridTest, AHeaderClaimingAVastGridIsRefusedBeforeReading) {
  std::ofstream("vast.grd") << "DSAA\r\n 100000  100000 \r\n0 99999\r\n0 99999\r\n-5 -1\r\n-5 ";
  try {
    ReadSurveyGrid("vast.grd");
    ADD_FAILURE() << "vast.grd was read";
  } catch (const ReportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the grid claims 100000 x 100000 cells, more than the largest grid the tool reads "
              "(4096 x 4096, 16777216 cells)");
  }
}

TEST_F(SurveyGridTest, AGridWithoutCellsIsReadAsOne) {
  // GDAL refuses these; halfcell writes them for surveys without readings.
  const SurveyGrid none = ReadSurveyGrid(HALFCELL_FIXTURES "/grid/only_end_of_survey/survey.grd");
  EXPECT_EQ(none.nx, 0);
  EXPECT_EQ(none.ny, 0);
  EXPECT_TRUE(none.cells.empty());
  const SurveyGrid rows = ReadSurveyGrid(HALFCELL_FIXTURES "/grid/empty_rows/survey.grd");
  EXPECT_EQ(rows.nx, 0);
  EXPECT_EQ(rows.ny, 2);
}

// A plane v = 10 * column - 20 * row: the contour at level L lies where the plane is L. GDAL
// carries the lines on to the outer edges of the border cells, holding the border cells' values
// there, so a point beyond the outer cell centres meets the plane at the nearest centre.
TEST_F(SurveyGridTest, ContoursOfAPlaneLieWhereThePlaneHasTheirLevel) {
  std::vector<std::vector<double>> rows;
  for (int row = 0; row < 6; ++row) {
    rows.emplace_back();
    for (int column = 0; column < 8; ++column) rows.back().push_back(10.0 * column - 20.0 * row);
  }
  test::WriteDsaaGrid("plane.grd", rows);
  const SurveyGrid g = ReadSurveyGrid("plane.grd");
  const double levels[] = {-35, 0, 25};
  const std::vector<ContourLine> lines = TraceContours(g, levels);
  std::set<double> seen;
  for (const ContourLine& line : lines) {
    seen.insert(line.level);
    ASSERT_GE(line.x.size(), 2u);
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      const double x = std::clamp(line.x[i], 0.0, 7.0);
      const double y = std::clamp(line.y[i], 0.0, 5.0);
      EXPECT_NEAR(10 * x - 20 * y, line.level, 1e-5)
          << "level " << line.level << " at " << line.x[i] << "," << line.y[i];
      EXPECT_GE(line.x[i], -0.5);
      EXPECT_LE(line.x[i], 7.5);
      EXPECT_GE(line.y[i], -0.5);
      EXPECT_LE(line.y[i], 5.5);
    }
  }
  EXPECT_EQ(seen, (std::set<double>{-35, 0, 25}));
}

TEST_F(SurveyGridTest, ContoursStopAtMissingCellsAndNeedTwoRowsAndColumns) {
  // A ramp along the columns with its middle column missing: no line can cross it.
  std::vector<std::vector<double>> rows(4, {0, 10, kMissing, 30, 40});
  test::WriteDsaaGrid("hole.grd", rows);
  const double levels[] = {20};
  EXPECT_TRUE(TraceContours(ReadSurveyGrid("hole.grd"), levels).empty());
  const double ramp_levels[] = {5, 35};
  EXPECT_EQ(TraceContours(ReadSurveyGrid("hole.grd"), ramp_levels).size(), 2u);

  test::WriteDsaaGrid("row.grd", {{-300, -200, -100}});
  const double single[] = {-250};
  EXPECT_TRUE(TraceContours(ReadSurveyGrid("row.grd"), single).empty());
}

// GDAL's row by row tracer throws through its C interface, which ends the program, on levels
// finer than it can tell apart; such grids take the layer's path, as any other set of levels.
TEST_F(SurveyGridTest, LevelsTooFineForTheRowTracerAreTracedThroughTheLayer) {
  SurveyGrid g;
  g.nx = 2;
  g.ny = 7;
  g.cells.assign(14, -6.0416619570653894e-26);
  g.cells[3] = 2.6470410690421062e-23;
  g.cells[9] = 1.6619131877669624e-24;
  std::vector<double> levels;
  for (int k = 0; k < 147; ++k) levels.push_back(k * 1.8124985871196168e-25);
  std::vector<ContourLine> lines;
  EXPECT_NO_THROW(lines = TraceContours(g, levels));
  for (const ContourLine& line : lines) EXPECT_GE(line.x.size(), 2u);
}

// Levels that are one interval over the readings are traced row by row, others through a
// layer of features: both must give the same lines in the same order, on noise with a hole.
TEST_F(SurveyGridTest, LevelsOfOneIntervalGiveTheLinesOfAnyOtherLevels) {
  SurveyGrid g = ReadSurveyGrid(HALFCELL_EXAMPLES "/limit.grd");
  for (int row = 40; row < 50; ++row) {
    for (int column = 30; column < 45; ++column) {
      g.cells[static_cast<std::size_t>(row * g.nx + column)] = std::nan("");
    }
  }
  const std::vector<double> interval = {-450, -400, -350, -300, -250, -200, -150, -100};
  std::vector<double> more = interval;
  more.insert(more.begin() + 3, -333.25);  // on no common step with the others
  const std::vector<ContourLine> direct = TraceContours(g, interval);
  std::vector<ContourLine> through_layer = TraceContours(g, more);
  std::erase_if(through_layer, [](const ContourLine& l) { return l.level == -333.25; });
  ASSERT_GT(direct.size(), 1000u);
  ASSERT_EQ(direct.size(), through_layer.size());
  for (std::size_t i = 0; i < direct.size(); ++i) {
    ASSERT_EQ(direct[i].level, through_layer[i].level) << i;
    ASSERT_EQ(direct[i].x, through_layer[i].x) << i;
    ASSERT_EQ(direct[i].y, through_layer[i].y) << i;
  }
  const double one[] = {-300};
  const std::vector<ContourLine> single = TraceContours(g, one);
  EXPECT_EQ(single.size(), static_cast<std::size_t>(std::count_if(
                               direct.begin(), direct.end(),
                               [](const ContourLine& l) { return l.level == -300; })));
}

TEST_F(SurveyGridTest, GeoTiffHoldsTheCellsWithTheirCoordinatesAndNodata) {
  test::WriteDsaaGrid("s.grd", {{-100, kMissing}, {-300, -400}});
  std::ofstream("s.tif", std::ios::binary) << GeoTiffBytes(ReadSurveyGrid("s.grd"), 0, 0, 0.5, 0.5);
  const auto info = RunCommand("gdalinfo s.tif");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Driver: GTiff"), std::string::npos);
  EXPECT_NE(info.out.find("Pixel Size = (0.500000000000000,-0.500000000000000)"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Origin = (-0.250000000000000,0.750000000000000)"), std::string::npos);
  EXPECT_NE(info.out.find("NoData Value=1.70141e+38"), std::string::npos);
  EXPECT_EQ(RunCommand("gdallocationinfo -valonly s.tif 0 0").out, "-100\n");
  EXPECT_EQ(RunCommand("gdallocationinfo -valonly s.tif 1 1").out, "-400\n");
}

TEST_F(SurveyGridTest, EverySpellingOfTheBlankIsMissingAsGdalReadsIt) {
  // One row of readings and one blank in each spelling that GDAL takes for the blank.
  const char* blanks[] = {"1.70141e+38", "1.70141e+038", "1.70141E38", "1.7014100091878e+38",
                          "1.70141E+38"};
  std::string rows = "-250 -240 -230 -220 -210 \r\r\n";
  for (const char* b : blanks) rows += std::string(b) + " ";
  rows += "\r\r\n";
  std::ofstream("blanks.grd", std::ios::binary) << "DSAA\r\n 5  2 \r\n0 4\r\n0 1\r\n-250 -210\r\n"
                                                << rows;
  const SurveyGrid g = ReadSurveyGrid("blanks.grd");
  EXPECT_EQ(g.Missing(), 5u);
  EXPECT_EQ(g.Readings(), (std::vector<double>{-250, -240, -230, -220, -210}));
  EXPECT_EQ(g.not_finite, 0u);
  // GDAL's own count of valid cells agrees.
  const auto stats = RunCommand("gdalinfo -stats blanks.grd");
  EXPECT_NE(stats.out.find("STATISTICS_VALID_PERCENT=50"), std::string::npos) << stats.out;
  EXPECT_NE(stats.out.find("STATISTICS_MEAN=-230"), std::string::npos) << stats.out;
  std::filesystem::remove("blanks.grd.aux.xml");
  // A value close to the blank that is not the blank as a single is a reading: no tolerance.
  EXPECT_TRUE(IsBlankValue(1.70141e38));
  EXPECT_FALSE(IsBlankValue(1.7013e38));
  EXPECT_FALSE(IsBlankValue(-1.70141e38));
}

TEST_F(SurveyGridTest, ValuesThatAreNoFiniteSinglesAreMissingAndCounted) {
  std::ofstream("odd.grd", std::ios::binary)
      << "DSAA\r\n 4  1 \r\n0 3\r\n0 0\r\n-250 -200\r\n-250 inf 5e38 -200 \r\r\n";
  const SurveyGrid g = ReadSurveyGrid("odd.grd");
  EXPECT_EQ(g.Readings(), (std::vector<double>{-250, -200}));
  EXPECT_EQ(g.not_finite, 2u);
}

TEST_F(SurveyGridTest, TheHeadersRangesAreKept) {
  std::ofstream("real.grd", std::ios::binary)
      << "DSAA\r\n 4  3 \r\n100 107.5\r\n20 25\r\n-300 -100\r\n"
      << "-100 -150 -200 -250 \r\r\n-100 -150 -200 -250 \r\r\n-100 -150 -200 -300 \r\r\n";
  const SurveyGrid g = ReadSurveyGrid("real.grd");
  ASSERT_TRUE(g.ranges);
  EXPECT_EQ(g.ranges->xmin, 100);
  EXPECT_EQ(g.ranges->xmax, 107.5);
  EXPECT_EQ(g.ranges->ymin, 20);
  EXPECT_EQ(g.ranges->ymax, 25);
}

TEST(SurveyGridBlocks, ABlockShowsItsMostNegativeReadingOrItsMean) {
  const double n = kMissing;
  const SurveyGrid g{3, 2, {-100, -300, -200, n, -100, n}};
  const SurveyGrid most = Reduced(g, 2, 2, true);
  ASSERT_EQ(most.nx, 2);
  ASSERT_EQ(most.ny, 1);
  EXPECT_EQ(most.cells[0], -300);
  EXPECT_EQ(most.cells[1], -200);
  const SurveyGrid mean = Reduced(g, 2, 2, false);
  EXPECT_DOUBLE_EQ(mean.cells[0], -500.0 / 3);
  const SurveyGrid empty = Reduced(SurveyGrid{2, 1, {n, n}}, 2, 1, true);
  EXPECT_TRUE(std::isnan(empty.cells[0]));
}

TEST(SurveyGridBlocks, TheMostNegativeReadingsComeFirstInTheFilesOrder) {
  // Row 0 is the top row, the survey file's first; ties go by the survey's rows.
  const SurveyGrid g{3, 2, {-400, -100, -500, -400, kMissing, -200}};
  const auto worst = MostNegative(g, 3);
  ASSERT_EQ(worst.size(), 3u);
  EXPECT_EQ(worst[0].value, -500);
  EXPECT_EQ(worst[1].value, -400);
  EXPECT_EQ(worst[1].row, 0);  // the survey file's first row
  EXPECT_EQ(worst[2].row, 1);
  EXPECT_EQ(MostNegative(g, 10).size(), 5u);
}

}  // namespace
}  // namespace halfcell::report
