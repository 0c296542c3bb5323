// Report pages written by the built tool and read back with Cairo and poppler's pdftotext.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/colour_scale.h"
#include "tools/report/layout.h"
#include "tools/report/outputs.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::ReadFile;
using test::RunCommand;
using test::RunReportTool;

class ReportPage : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

Rgb PixelAt(cairo_surface_t* png, double x, double y) {
  const int px = static_cast<int>(std::floor(x * kPngScale));
  const int py = static_cast<int>(std::floor(y * kPngScale));
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4);
  return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel)};
}

TEST_F(ReportPage, PngCellsHaveTheColoursOfTheirValuesAndMissingCellsTheMissingColour) {
  // Readings above both thresholds and an interval wider than their range: no line crosses
  // the cells.
  const std::vector<std::vector<double>> rows = {
      {-100, -110, -120, -130},
      {-140, kMissing, -150, -105},
      {-115, -125, kMissing, -145},
  };
  test::WriteDsaaGrid("cells.grd", rows);
  const auto run = RunReportTool("--format png --interval 1000 -o cells.png cells.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  cairo_surface_t* png = cairo_image_surface_create_from_png("cells.png");
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), std::lround(kPageWidth * kPngScale));

  const MapPlacement m = FitMap(4, 3, ReportPageLayout().map_area);
  const ColourScale scale(-150, -100);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      const double v = rows[row][column];
      const Rgb expected = std::isnan(v) ? kMissingColour : scale.At(v);
      // Off the centre, where a cell holds no tick or label of its own.
      const Rgb actual =
          PixelAt(png, m.CentreX(column) + 0.3 * m.cell, m.CentreY(row) - 0.3 * m.cell);
      EXPECT_EQ(actual, expected) << "cell " << column << "," << row << " got " << int(actual.r)
                                  << " " << int(actual.g) << " " << int(actual.b);
    }
  }
  cairo_surface_destroy(png);
}

TEST_F(ReportPage, PdfHasAPagePerSurveyWithItsStatistics) {
  test::WriteDsaaGrid("a.grd", {{-100, -250}, {-400, kMissing}});
  test::WriteDsaaGrid("b.grd", {{-210, -220, -230, -240}});
  test::WriteDsaaGrid("c.grd", {{-5}});
  test::WriteDsaaGrid("d.grd", {{kMissing, kMissing}, {kMissing, kMissing}});
  // What halfcell writes for a survey of two empty rows: GDAL refuses a grid without cells.
  std::filesystem::copy_file(HALFCELL_FIXTURES "/grid/empty_rows/survey.grd", "e.grd");
  const auto run = RunReportTool("a.grd b.grd c.grd d.grd e.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto pages = RunCommand("pdfinfo report.pdf");
  ASSERT_EQ(pages.status, 0) << pages.err;
  EXPECT_NE(pages.out.find("Pages:           5"), std::string::npos) << pages.out;

  // Each page's text, one at a time, so that a number is found on the page it belongs to.
  auto page_text = [](int page) {
    return RunCommand("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                      " report.pdf -")
        .out;
  };
  const std::string a = page_text(1);
  for (const char* text : {"a.grd", "Grid 2 x 2 cells", "Readings 3", "Missing cells 1", "-400.0",
                           "-100.0", "-250.0", "150.0", "33.3 %", "more negative than -350 mV",
                           "corrosion likely", "Contours every 50 mV"}) {
    EXPECT_NE(a.find(text), std::string::npos) << text << " not on page 1:\n" << a;
  }
  const std::string b = page_text(2);
  for (const char* text :
       {"b.grd", "-225.0", "100.0 %", "No contours: the grid has a single row"}) {
    EXPECT_NE(b.find(text), std::string::npos) << text << " not on page 2:\n" << b;
  }
  EXPECT_NE(page_text(3).find("No contours: the grid has a single cell"), std::string::npos);
  const std::string d = page_text(4);
  EXPECT_NE(d.find("No contours: every cell is missing"), std::string::npos) << d;
  EXPECT_NE(d.find("no readings"), std::string::npos) << d;
  const std::string e = page_text(5);
  EXPECT_NE(e.find("Grid 0 x 2 cells"), std::string::npos) << e;
  EXPECT_NE(e.find("No contours: the grid has no cells"), std::string::npos) << e;
}

TEST_F(ReportPage, AnIntervalTooFineForTheMapGivesNoContoursAndSaysSo) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  ASSERT_EQ(RunReportTool("--interval 0.1 s.grd").status, 0);
  const std::string text = RunCommand("pdftotext s.pdf -").out;
  EXPECT_NE(text.find("No contours: --interval gives more than 500 levels"), std::string::npos)
      << text;
}

TEST_F(ReportPage, ThePageSaysWhichThresholdsAreInForce) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  ASSERT_EQ(RunReportTool("--electrode sce s.grd").status, 0);
  const std::string sce = RunCommand("pdftotext s.pdf -").out;
  EXPECT_NE(sce.find("Thresholds -125 mV and -275 mV, for saturated calomel (SCE)"),
            std::string::npos)
      << sce;
  EXPECT_NE(sce.find("more positive than -125 mV"), std::string::npos);

  ASSERT_EQ(RunReportTool("--thresholds -150,-320 -o set.pdf s.grd").status, 0);
  const std::string set = RunCommand("pdftotext set.pdf -").out;
  EXPECT_NE(set.find("Thresholds -150 mV and -320 mV, set with --thresholds"), std::string::npos)
      << set;
}

TEST_F(ReportPage, SvgAndPngWriteAFilePerSurveyBesideIt) {
  std::filesystem::create_directory("site");
  test::WriteDsaaGrid("site/one.grd", {{-100, -300}, {-200, -250}});
  test::WriteDsaaGrid("site/two.grd", {{-110, -310}, {-210, -260}});
  ASSERT_EQ(RunReportTool("--format svg site/one.grd site/two.grd").status, 0);
  for (const char* name : {"site/one.svg", "site/two.svg"}) {
    EXPECT_NE(ReadFile(name).find("<svg"), std::string::npos) << name;
  }
  ASSERT_EQ(RunReportTool("--format png --geotiff site/one.grd").status, 0);
  EXPECT_EQ(ReadFile("site/one.png").substr(1, 3), "PNG");
  EXPECT_EQ(RunCommand("gdalinfo site/one.tif").status, 0);
  EXPECT_FALSE(std::filesystem::exists("report.pdf"));
}

}  // namespace
}  // namespace halfcell::report
