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

// The pixels of one cell away from its centre, where no tick or label of its own lies.
std::vector<Rgb> CellPixels(cairo_surface_t* png, const MapPlacement& m, int column, int row) {
  std::vector<Rgb> pixels;
  for (double dx : {-0.35, -0.2, 0.2, 0.35}) {
    for (double dy : {-0.35, -0.2, 0.2, 0.35}) {
      pixels.push_back(PixelAt(png, m.CentreX(column) + dx * m.cell_w,
                               m.CentreY(row) + dy * m.cell_h));
    }
  }
  return pixels;
}

cairo_surface_t* ReadPng(const std::string& path) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << path;
  return png;
}

// The map of a page without facts or warnings.
MapPlacement MapOf(int nx, int ny) { return FitMap(nx, ny, LayoutOf(4, 0).map_area); }

TEST_F(ReportPage, CellsHaveTheColoursOfTheFixedScaleAndMissingCellsAreHatched) {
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
  cairo_surface_t* png = ReadPng("cells.png");
  EXPECT_EQ(cairo_image_surface_get_width(png), std::lround(kPageWidth * kPngScale));

  const MapPlacement m = MapOf(4, 3);
  const ColourScale scale(-600, 0);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      const double v = rows[row][column];
      const std::vector<Rgb> pixels = CellPixels(png, m, column, row);
      if (std::isnan(v)) {
        // White paper crossed by dark hatching: neither is a colour of the scale.
        int white = 0, dark = 0;
        for (const Rgb& p : pixels) {
          white += p == kMissingGround ? 1 : 0;
          dark += p.r < 160 && p.r == p.g && p.g == p.b ? 1 : 0;
        }
        EXPECT_GT(white, 0) << column << "," << row;
        EXPECT_GT(dark, 0) << column << "," << row;
        continue;
      }
      for (const Rgb& p : pixels) {
        EXPECT_EQ(p, scale.At(v)) << "cell " << column << "," << row << " got " << int(p.r) << " "
                                  << int(p.g) << " " << int(p.b);
      }
    }
  }
  cairo_surface_destroy(png);
}

TEST_F(ReportPage, OneReadingHasOneColourOnEveryPageWhateverTheRangeOfItsSurvey) {
  // Both surveys read -300 most often; one spans -320 to -100, the other -600 to -290.
  test::WriteDsaaGrid("narrow.grd", {{-300, -300, -300}, {-300, -320, -100}});
  test::WriteDsaaGrid("broad.grd", {{-300, -300, -300}, {-300, -600, -290}});
  const MapPlacement m = MapOf(3, 2);
  for (const char* scale : {"", "--scale -500,-100 "}) {
    for (const char* name : {"narrow", "broad"}) {
      const auto run = RunReportTool(std::string("--format png --interval 1000 ") + scale + name +
                                     ".grd");
      ASSERT_EQ(run.status, 0) << run.err;
    }
    cairo_surface_t* narrow = ReadPng("narrow.png");
    cairo_surface_t* broad = ReadPng("broad.png");
    const Rgb a = CellPixels(narrow, m, 0, 0)[0];
    EXPECT_EQ(a, CellPixels(broad, m, 0, 0)[0]) << scale;
    EXPECT_EQ(a, (*scale ? ColourScale(-500, -100) : ColourScale(-600, 0)).At(-300)) << scale;
    cairo_surface_destroy(narrow);
    cairo_surface_destroy(broad);
  }
  // Stretched, the same reading takes two colours, and the page says it is not comparable.
  ASSERT_EQ(RunReportTool("--format png --interval 1000 --scale auto narrow.grd").status, 0);
  ASSERT_EQ(RunReportTool("--format png --interval 1000 --scale auto broad.grd").status, 0);
  cairo_surface_t* narrow = ReadPng("narrow.png");
  cairo_surface_t* broad = ReadPng("broad.png");
  EXPECT_NE(CellPixels(narrow, m, 0, 0)[0], CellPixels(broad, m, 0, 0)[0]);
  cairo_surface_destroy(narrow);
  cairo_surface_destroy(broad);
  ASSERT_EQ(RunReportTool("--scale auto narrow.grd").status, 0);
  EXPECT_NE(RunCommand("pdftotext -layout narrow.pdf -").out.find("not comparable"),
            std::string::npos);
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
  // The overview first, then a page per survey.
  EXPECT_NE(pages.out.find("Pages:           6"), std::string::npos) << pages.out;

  // Each page's text, one at a time, so that a number is found on the page it belongs to.
  auto page_text = [](int survey) {
    const std::string page = std::to_string(survey + 1);
    return RunCommand("pdftotext -f " + page + " -l " + page + " report.pdf -").out;
  };
  const std::string overview = page_text(0);
  for (const char* text : {"Overview: 5 surveys", "a.grd", "b.grd", "c.grd", "d.grd", "e.grd",
                           "1, 33.3 %", "page 1 of 6", "d.grd: the survey has no readings"}) {
    EXPECT_NE(overview.find(text), std::string::npos) << text << " not on the overview:\n"
                                                      << overview;
  }
  const std::string a = page_text(1);
  for (const char* text : {"a.grd", "Grid 2 x 2 cells", "Readings 3", "Missing cells 1", "-400.0",
                           "-100.0", "-250.0", "150.0", "1 reading, 33.3 %", "more negative than -350 mV", "page 2 of 6",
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
