// Rows and columns as the survey file counts them, read back from every place the built tool
// names a cell: the page's table (pdftotext), the warnings (--json and standard error), the
// start marker and the cells on the PNG, and the map of --show.
#include "tools/report/read/survey_place.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/layout.h"
#include "tools/report/write/outputs.h"

namespace halfcell::report {
namespace {

using test::RunCommand;
using test::RunReportTool;

class SurveyPlaces : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

TEST(SurveyPlaceRule, GridRowZeroIsTheSurveysFirstRowAndColumnsCountFromOne) {
  EXPECT_EQ(SurveyPlaceOf(0, 0), (SurveyPlace{1, 1}));
  EXPECT_EQ(SurveyPlaceOf(2, 1), (SurveyPlace{2, 3}));
  const SurveyPlace p{20, 7};
  EXPECT_EQ(SurveyPlaceOf(GridColumnOf(p), GridRowOf(p)), p);
  EXPECT_EQ(PlaceText({4, 1}), "row 4, column 1");
}

// The pixels of one colour on a PNG page, as a box in pixels.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  double CentreX() const { return (left + right + 1) / 2.0; }
  double CentreY() const { return (top + bottom + 1) / 2.0; }
};

Rgb Pixel(cairo_surface_t* png, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  const auto p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p)};
}

// Within the map's area only: the colour bar and the plots hold the scale's colours too.
Box BoxOf(cairo_surface_t* png, const Rgb& colour) {
  const Rect area = ReportPageLayout().map_area;
  Box b;
  for (int y = 0; y < (area.y + area.height) * kPngScale; ++y) {
    for (int x = 0; x < (area.x + area.width) * kPngScale; ++x) {
      if (Pixel(png, x, y) == colour) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    }
  }
  return b;
}

// Dark pixels in the square of `points` whose corner nearest the map is (x, y), on the side
// (sx, sy) away from it.
int DarkPixelsBeside(cairo_surface_t* png, int x, int y, int sx, int sy, double points) {
  const int n = static_cast<int>(points * kPngScale);
  int dark = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const Rgb p = Pixel(png, x + sx * i, y + sy * j);
      dark += p.r < 60 && p.g < 60 && p.b < 60 ? 1 : 0;
    }
  }
  return dark;
}

// The map lines of --show through a pipe: the lines between the title and the legend.
std::vector<std::string> ShownMap(const std::string& out) {
  std::istringstream in(out);
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);  // the title
  while (std::getline(in, line) && line.find("uncertain") == std::string::npos) {
    lines.push_back(line);
  }
  return lines;
}

// Where the characters `c` lie on the shown map, as fractions of its height and width.
std::pair<double, double> ShownAt(const std::vector<std::string>& map, char c) {
  double lines = 0, columns = 0, count = 0;
  for (std::size_t y = 0; y < map.size(); ++y) {
    for (std::size_t x = 0; x < map[y].size(); ++x) {
      if (map[y][x] != c) continue;
      lines += y + 0.5;
      columns += x + 0.5;
      count += 1;
    }
  }
  if (count == 0 || map.empty()) return {-1, -1};
  return {lines / count / map.size(), columns / count / map[0].size()};
}

struct CellOnPage {
  double value;  // the only reading of its colour
  SurveyPlace place;
};

// On a PNG page the cell of `first` is row 1, column 1, and the others lie where their
// places say, in cells as large as the first; the start mark touches the first's outer
// corner, outside the map, and nothing does the map's bottom left corner.
void ExpectCellsAndStartMark(const std::string& path, double first_value, const CellOnPage& a,
                             const CellOnPage& last_row) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const ColourScale scale(-600, 0);
  const Box first = BoxOf(png, scale.At(first_value));
  const Box last = BoxOf(png, scale.At(last_row.value));
  const double w = first.right - first.left + 1, h = first.bottom - first.top + 1;
  for (const CellOnPage& c : {a, last_row}) {
    const Box b = BoxOf(png, scale.At(c.value));
    ASSERT_FALSE(first.Empty() || b.Empty()) << c.value;
    EXPECT_NEAR((b.CentreX() - first.left) / w, c.place.column - 0.5, 0.2) << c.value;
    EXPECT_NEAR((b.CentreY() - first.top) / h, c.place.row - 0.5, 0.2) << c.value;
  }
  // Three pixels off the cells, clear of the frame's stroke.
  EXPECT_GT(DarkPixelsBeside(png, first.left - 3, first.top - 3, -1, -1, 6), 5);
  EXPECT_EQ(DarkPixelsBeside(png, last.left - 3, last.bottom + 3, -1, 1, 6), 0);
  cairo_surface_destroy(png);
}

TEST_F(SurveyPlaces, EveryPlaceOnTheOutputsNamesTheSurveyFilesRowAndColumn) {
  // Five readings to a row, four rows, every value unique: the most negative in row 2,
  // column 3, a positive one (a warning) in row 4, column 1, and row 1, column 1 the only
  // reading of its colour on the map.
  const std::vector<std::vector<double>> rows = {
      {-60, -182, -183, -184, -185},
      {-171, -172, -520, -174, -175},
      {-161, -162, -163, -164, -165},
      {150, -152, -153, -154, -155},
  };
  test::WriteRawSurvey("five.raw", rows);
  const std::string positive = "five.raw: 1 reading more positive than +100 mV, at row 4, column 1";

  const auto json_run = RunReportTool("--json five.raw");
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto json = nlohmann::json::parse(json_run.out)[0];
  ASSERT_EQ(json["ny"], 4);
  bool said = false;
  for (const auto& w : json["warnings"])
    said = said || w.get<std::string>().rfind(positive, 0) == 0;
  EXPECT_TRUE(said) << json["warnings"].dump();
  EXPECT_NE(json_run.err.find("warning: " + positive), std::string::npos) << json_run.err;

  // The table: -520 at x 2 and y 2 (the grid's y runs up from the survey's last row), row 2,
  // column 3; then the next most negative, row 1, column 5, at the top (y 3).
  ASSERT_EQ(RunReportTool("five.raw").status, 0);
  const std::string text = RunCommand("pdftotext -layout five.pdf -").out;
  EXPECT_TRUE(std::regex_search(text, std::regex("-520 +2 +2 +2 +3\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-185 +4 +3 +1 +5\n"))) << text;
  EXPECT_NE(text.find("Warning: " + positive), std::string::npos) << text;
  EXPECT_NE(text.find("Row 1, column 1, the survey file's first reading, is the top left cell"),
            std::string::npos)
      << text;

  // On the PNG: -60, the only reading of its colour, is the top left cell, -520 the third
  // cell of the second row, +150 the first of the last.
  ASSERT_EQ(RunReportTool("--format png --interval 1000 five.raw").status, 0);
  ExpectCellsAndStartMark("five.png", -60, {-520, {2, 3}}, {150, {4, 1}});

  // --show: the likely reading's characters lie in the map's second quarter down and its
  // middle fifth across.
  const auto show = RunReportTool("--show five.raw");
  ASSERT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("row 1 on top"), std::string::npos) << show.out;
  const auto [down, across] = ShownAt(ShownMap(show.out), '#');
  EXPECT_GT(down, 0.25);
  EXPECT_LT(down, 0.5);
  EXPECT_GT(across, 0.4);
  EXPECT_LT(across, 0.6);
}

TEST_F(SurveyPlaces, ATwentyRowSurveyNamesItsWorstReadingInItsOwnRow) {
  std::vector<std::vector<double>> rows(20, std::vector<double>{-150, -160, -170});
  rows[6][1] = -600;    // row 7, column 2
  rows[14][2] = -1050;  // row 15, column 3: beyond -1000 mV
  test::WriteRawSurvey("long.raw", rows);
  const auto run = RunReportTool("long.raw");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 reading more negative than -1000 mV, at row 15, column 3 (-1050 mV)"),
            std::string::npos)
      << run.err;
  const std::string text = RunCommand("pdftotext -layout long.pdf -").out;
  // y counts up from the survey's last row: row 7 is y 13. The fault is in no class, so not
  // in the table of the most negative classified readings.
  EXPECT_FALSE(std::regex_search(text, std::regex("-1050 +2 +5 +15 +3\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-600 +1 +13 +7 +2\n"))) << text;
}

TEST_F(SurveyPlaces, AGridFromOtherSoftwareIsCountedFromItsHighestYRow) {
  // Real coordinates: x 612345.25 to 612351.25 (spacing 2), y -5 to -1; the DSAA file's last
  // line is its highest y, so -610 is row 1, column 4 and the +180 row 3, column 1.
  std::ofstream("site.grd", std::ios::binary)
      << "DSAA\r\n 4  3 \r\n612345.25 612351.25\r\n-5 -1\r\n-610 180\r\n"
      << "180 -150 -160 -170 \r\r\n-140 -250 -260 -270 \r\r\n-300 -310 -320 -610 \r\r\n";
  const auto json_run = RunReportTool("--json site.grd");
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  EXPECT_NE(json_run.out.find("1 reading more positive than +100 mV, at row 3, column 1"),
            std::string::npos)
      << json_run.out;
  ASSERT_EQ(RunReportTool("site.grd").status, 0);
  const std::string text = RunCommand("pdftotext -layout site.pdf -").out;
  EXPECT_TRUE(std::regex_search(text, std::regex("-610 +612351\\.25 +-1 +1 +4\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-270 +612351\\.25 +-3 +2 +4\n"))) << text;
  EXPECT_NE(text.find("rows are counted from the grid's highest-y row down"), std::string::npos)
      << text;
  // -300 (row 1, column 1), -610 and +180 are the only readings of their colours.
  ASSERT_EQ(RunReportTool("--format png --interval 1000 site.grd").status, 0);
  ExpectCellsAndStartMark("site.png", -300, {-610, {1, 4}}, {180, {3, 1}});
  const auto [down, across] = ShownAt(ShownMap(RunReportTool("--show site.grd").out), '#');
  EXPECT_LT(down, 1.0 / 3);
  EXPECT_GT(across, 0.75);
}

}  // namespace
}  // namespace halfcell::report
