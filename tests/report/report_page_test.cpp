// Report pages written by the built tool and read back with Cairo and poppler's pdftotext.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <variant>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/layout.h"
#include "tools/report/judged_survey.h"
#include "tools/report/options.h"
#include "tools/report/survey_page.h"
#include "tools/report/write/outputs.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::ReadFile;
using test::RunCommand;
using test::RunReportTool;

// Runs the built report tool on small grids, most of them written by the tests, and judges the
// files it leaves behind. Colours are checked by sampling PNG pixels through Cairo, wording
// through pdftotext, text positions through word boxes, and georeferencing through gdalinfo. A
// test writes its grids and sidecars first, runs the tool, then reads the output back. To find a
// cell or the map on a page, the tests call the layout functions LayoutOf and FitMap themselves,
// so the arguments passed there must fit the page under test. Pixel positions, word boxes and
// layout rectangles share page points with y growing downwards.
class ReportPage : public ::testing::Test {
 protected:
  // Google Test builds a new fixture object for each test, so no two tests share this member even
  // though many of them reuse names such as s.grd and s.json.
  test_support::ScratchDirectory scratch_;
};

// Takes a position in page points and multiplies by kPngScale to find the pixel holding it. The
// position must lie on the page: nothing here checks it against the surface's width and height.
// Pixels are taken as four bytes wide, as in Cairo's RGB24 and ARGB32 formats.
Rgb PixelAt(cairo_surface_t* png, double x, double y) {
  const int px = static_cast<int>(std::floor(x * kPngScale));
  const int py = static_cast<int>(std::floor(y * kPngScale));
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  // The stride counts bytes, padding included, so the row offset is added to a byte pointer before
  // the cast. Cairo stores a pixel as one native-endian 32-bit word, so reading it whole and
  // shifting gives the same channels on either byte order.
  const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4);
  // Each cast keeps the low eight bits, which drops the top byte left by the shift: 0xFF112233
  // gives red 0x11, green 0x22 and blue 0x33.
  return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel)};
}

// The pixels of one cell away from its centre, where no tick or label of its own lies.
std::vector<Rgb> CellPixels(cairo_surface_t* png, const MapPlacement& m, int column, int row) {
  // Sixteen samples in a fixed order, so index 0 is the one up and to the left of the centre;
  // several tests compare that sample alone.
  std::vector<Rgb> pixels;
  // Offsets are fractions of the cell's size. The edges are at 0.5 from the centre, so 0.35 stays
  // inside the cell and off its border.
  for (double dx : {-0.35, -0.2, 0.2, 0.35}) {
    for (double dy : {-0.35, -0.2, 0.2, 0.35}) {
      pixels.push_back(
          PixelAt(png, m.CentreX(column) + dx * m.cell_w, m.CentreY(row) + dy * m.cell_h));
    }
  }
  return pixels;
}

// The caller owns the surface and must release it with cairo_surface_destroy. Cairo reports a file
// it could not read through the status of the surface it returns, not through a null pointer,
// which is why the status is what gets checked.
cairo_surface_t* ReadPng(const std::string& path) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << path;
  return png;
}

// The map of a page without facts or warnings.
MapPlacement MapOf(int nx, int ny) { return FitMap(nx, ny, LayoutOf(4, 0).map_area); }

// Colours are compared for exact equality at all sixteen samples of a cell, so smoothing between
// neighbours or a line drawn across a sample would fail the test.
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
  // A fatal assertion, because the pixel checks below mean nothing if the tool wrote no page.
  ASSERT_EQ(run.status, 0) << run.err;
  cairo_surface_t* png = ReadPng("cells.png");
  EXPECT_EQ(cairo_image_surface_get_width(png), std::lround(kPageWidth * kPngScale));

  // Columns first, then rows: these must match the grid written above, or the samples fall in the
  // wrong cells.
  const MapPlacement m = MapOf(4, 3);
  const ColourScale scale(-600, 0);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      const double v = rows[row][column];
      const std::vector<Rgb> pixels = CellPixels(png, m, column, row);
      if (std::isnan(v)) {
        // White paper crossed by dark hatching: neither is a colour of the scale.
        int white = 0, dark = 0;
        // The samples have to hit both the ground and the hatching. All white would be an empty
        // cell, and all dark a filled one.
        for (const Rgb& p : pixels) {
          white += p == kMissingGround ? 1 : 0;
          // Dark means a neutral grey below 160, with all three channels equal: 40,40,40 counts
          // and 40,40,60 does not.
          dark += p.r < 160 && p.r == p.g && p.g == p.b ? 1 : 0;
        }
        EXPECT_GT(white, 0) << column << "," << row;
        EXPECT_GT(dark, 0) << column << "," << row;
        continue;
      }
      for (const Rgb& p : pixels) {
        // The channels are bytes, which a stream would print as characters, hence the conversions
        // to int in the message.
        EXPECT_EQ(p, scale.At(v)) << "cell " << column << "," << row << " got " << int(p.r) << " "
                                  << int(p.g) << " " << int(p.b);
      }
    }
  }
  cairo_surface_destroy(png);
}

TEST_F(ReportPage, InTheClassColoursADoubtfulReadingLendsNoClassItsColour) {
  // A fault of -1200 mV is no potential of the steel: in the class colours its cell is the grey
  // of no class, while a real -420 keeps the colour of "likely".
  test::WriteDsaaGrid("fault.grd", {{-150, -1200, -180, -420}, {-250, -210, -170, -380}});
  const auto run =
      RunReportTool("--format png --interval 1000 --colours classes -o fault.png fault.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  cairo_surface_t* png = ReadPng("fault.png");
  // Below a heading that holds the note on what is not classified and the warning's box.
  const Options o = std::get<Options>(ParseCommandLine({"--colours", "classes", "fault.grd"}));
  int lines = 0;
  const Survey v = LoadAndJudge("fault.grd", o, lines);
  const SurveyPage page = MakePage(v, o, {"halfcell-report", 1, 1});
  const MapPlacement m =
      FitMap(4, 2, LayoutOf(HeadingLineCount(page), page.warnings.size()).map_area);
  for (const Rgb& p : CellPixels(png, m, 1, 0)) EXPECT_EQ(p, kNoClassColour);
  for (const Rgb& p : CellPixels(png, m, 3, 0)) {
    EXPECT_EQ(p, ClassColour(CorrosionClass::kLikely));
  }
  for (const Rgb& p : CellPixels(png, m, 2, 1)) {
    EXPECT_EQ(p, ClassColour(CorrosionClass::kUnlikely));
  }
  cairo_surface_destroy(png);
}

// The cell at column 0, row 0 reads -300 in both grids, so it is the one compared. The two grids
// have the same shape, which lets one placement serve both images.
TEST_F(ReportPage, OneReadingHasOneColourOnEveryPageWhateverTheRangeOfItsSurvey) {
  // Both surveys read -300 most often; one spans -320 to -100, the other -600 to -290.
  test::WriteDsaaGrid("narrow.grd", {{-300, -300, -300}, {-300, -320, -100}});
  test::WriteDsaaGrid("broad.grd", {{-300, -300, -300}, {-300, -600, -290}});
  const MapPlacement m = MapOf(3, 2);
  for (const char* scale : {"", "--scale -500,-100 "}) {
    for (const char* name : {"narrow", "broad"}) {
      const auto run =
          RunReportTool(std::string("--format png --interval 1000 ") + scale + name + ".grd");
      ASSERT_EQ(run.status, 0) << run.err;
    }
    // No -o was given, so each image takes its grid's name. The second pass of the loop writes the
    // same names again, so both surfaces must be read within the pass that made them.
    cairo_surface_t* narrow = ReadPng("narrow.png");
    cairo_surface_t* broad = ReadPng("broad.png");
    const Rgb a = CellPixels(narrow, m, 0, 0)[0];
    EXPECT_EQ(a, CellPixels(broad, m, 0, 0)[0]) << scale;
    // Equality between the two pages would also hold if both were wrong in the same way, so the
    // colour is checked against the scale itself as well.
    EXPECT_EQ(a, (*scale ? ColourScale(-500, -100) : ColourScale(-600, 0)).At(-300)) << scale;
    cairo_surface_destroy(narrow);
    cairo_surface_destroy(broad);
  }
  // Stretched, the same reading takes two colours, and the page says it is not comparable.
  ASSERT_EQ(RunReportTool("--format png --interval 1000 --scale auto narrow.grd").status, 0);
  ASSERT_EQ(RunReportTool("--format png --interval 1000 --scale auto broad.grd").status, 0);
  cairo_surface_t* narrow = ReadPng("narrow.png");
  cairo_surface_t* broad = ReadPng("broad.png");
  // Within its own survey's range -300 sits at opposite ends: 20 of 220 mV above the minimum in
  // narrow.grd, but 300 of 310 mV above it in broad.grd.
  EXPECT_NE(CellPixels(narrow, m, 0, 0)[0], CellPixels(broad, m, 0, 0)[0]);
  cairo_surface_destroy(narrow);
  cairo_surface_destroy(broad);
  // Run once more in the default format, PDF, because pdftotext needs a page with text in it.
  ASSERT_EQ(RunReportTool("--scale auto narrow.grd").status, 0);
  EXPECT_NE(RunCommand("pdftotext -layout narrow.pdf -").out.find("not comparable"),
            std::string::npos);
}

// Five surveys cover the ordinary case and four degenerate shapes: a single row, a single cell, a
// grid with every cell missing and a grid without cells. All go through one run, so one odd survey
// must not stop the others from getting their page.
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
    // Survey 0 stands for the overview. Survey n is on page n + 1 of the PDF, because the overview
    // takes page 1.
    const std::string page = std::to_string(survey + 1);
    return RunCommand("pdftotext -f " + page + " -l " + page + " report.pdf -").out;
  };
  const std::string overview = page_text(0);
  // In a.grd, -100, -250 and -400 fall one in each class. Shares are of the readings, not of the
  // cells: 1 of 3 is 33.3 %, where counting the missing cell would give 25 %.
  for (const char* text : {"Overview: 5 surveys", "a.grd", "b.grd", "c.grd", "d.grd", "e.grd",
                           "1, 33.3 %", "page 1 of 6", "d.grd: the survey has no readings"}) {
    EXPECT_NE(overview.find(text), std::string::npos) << text << " not on the overview:\n"
                                                      << overview;
  }
  const std::string a = page_text(1);
  // The page number is one more than the survey's number, so the first survey is "page 2 of 6";
  // the failure message below gives the survey's number.
  for (const char* text :
       {"a.grd", "Grid 2 x 2 cells", "Readings 3", "Missing cells 1", "-400.0", "-100.0", "-250.0",
        "150.0", "1 reading, 33.3 %", "more negative than -350 mV", "page 2 of 6",
        "corrosion likely", "Contours every 50 mV"}) {
    EXPECT_NE(a.find(text), std::string::npos) << text << " not on page 1:\n" << a;
  }
  const std::string b = page_text(2);
  // With an even count the median is the mean of the two middle readings: -220 and -230 give
  // -225.0. All four readings lie between -200 and -350, so one class holds 100.0 %.
  for (const char* text :
       {"b.grd", "-225.0", "100.0 %", "No contours: the grid has a single row"}) {
    EXPECT_NE(b.find(text), std::string::npos) << text << " not on page 2:\n" << b;
  }
  EXPECT_NE(page_text(3).find("No contours: the grid has a single cell"), std::string::npos);
  const std::string d = page_text(4);
  EXPECT_NE(d.find("No contours: every cell is missing"), std::string::npos) << d;
  EXPECT_NE(d.find("no readings"), std::string::npos) << d;
  const std::string e = page_text(5);
  // The size is written as columns by rows, so two empty rows read 0 x 2.
  EXPECT_NE(e.find("Grid 0 x 2 cells"), std::string::npos) << e;
  EXPECT_NE(e.find("No contours: the grid has no cells"), std::string::npos) << e;
}

// The readings span 200 mV, which at 0.1 mV apart would need about 2000 levels, well over the
// limit of 500. The run still succeeds, and the page gives the reason for the absent lines.
TEST_F(ReportPage, AnIntervalTooFineForTheMapGivesNoContoursAndSaysSo) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  ASSERT_EQ(RunReportTool("--interval 0.1 s.grd").status, 0);
  const std::string text = RunCommand("pdftotext s.pdf -").out;
  EXPECT_NE(text.find("No contours: --interval gives more than 500 levels"), std::string::npos)
      << text;
}

// A reading in no class (a fault far beyond any survey) leaves the levels to the classified
// readings: the lines of the deck are drawn as without it, neither blotted out nor thinned,
// and where no reading is classified the note names the readings, not --interval.
TEST_F(ReportPage, AWildReadingLeavesTheContoursToTheClassifiedReadings) {
  const struct {
    const char* name;
    double base, step, wild;
    const char* says;
    const char* never;
  } cases[] = {
      {"high", -400, 12, 1e20, "Contours every 50 mV", "No contours"},
      {"low", -400, 12, -1e12, "Contours every 50 mV", "No contours"},
      {"reversed", 120, 3, 1e20, "No contours: no classified readings; over 500 levels",
       "--interval"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<double>> rows(20, std::vector<double>(20));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t k = 0; k < rows[r].size(); ++k) rows[r][k] = c.base + c.step * (k + r) / 2;
    }
    rows[7][9] = c.wild;
    const std::string grid = std::string(c.name) + ".grd";
    test::WriteDsaaGrid(grid, rows);
    ASSERT_EQ(RunReportTool(grid).status, 0) << c.name;
    const std::string text = RunCommand(std::string("pdftotext ") + c.name + ".pdf -").out;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find(c.never), std::string::npos) << c.name << "\n" << text;
  }
}

TEST_F(ReportPage, ThePageSaysWhichThresholdsAreInForce) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  // Both thresholds move by the same 75 mV from the defaults: -200 becomes -125 and -350 becomes
  // -275.
  ASSERT_EQ(RunReportTool("--electrode sce s.grd").status, 0);
  const std::string sce = RunCommand("pdftotext s.pdf -").out;
  EXPECT_NE(sce.find("Thresholds -125 mV and -275 mV, for saturated calomel (SCE)"),
            std::string::npos)
      << sce;
  // The class descriptions have to follow the thresholds in force, not only the line that states
  // them.
  EXPECT_NE(sce.find("more positive than -125 mV"), std::string::npos);

  // Values given outright are credited to the option on the page, in place of an electrode.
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
  // A PNG file starts with the byte 0x89 and then the letters PNG, so the comparison skips the
  // first byte.
  EXPECT_EQ(ReadFile("site/one.png").substr(1, 3), "PNG");
  EXPECT_EQ(RunCommand("gdalinfo site/one.tif").status, 0);
  // With these formats each survey has its own file, so no combined report may appear, even after
  // the run with two surveys.
  EXPECT_FALSE(std::filesystem::exists("report.pdf"));
}

// A word of pdftotext -bbox with its box in points.
struct Word {
  std::string text;
  // x0, y0 is the upper left corner and x1, y1 the lower right, in the same coordinates as the
  // layout's rectangles.
  double x0, y0, x1, y1;
};

// Pages count from 1. Words come back in pdftotext's order, and characters escaped in its HTML,
// such as an ampersand, stay escaped in the text.
std::vector<Word> WordsOf(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  const std::string html =
      RunCommand("pdftotext -bbox -f " + p + " -l " + p + " " + pdf + " -").out;
  // The raw string needs the delimiter "re" because the pattern itself contains a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  const std::regex word(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  // The iterator points into html and the pattern, so both must be named objects that outlive the
  // loop.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4])});
  }
  return words;
}

// Pairs of words whose boxes overlap. pdftotext's box runs from the font's ascent to its
// descent, more than the glyphs take: lines set closer than that touch in their boxes without
// touching in ink, so an overlap counts when it is more than a quarter of the lower box.
std::vector<std::string> Overlaps(const std::vector<Word>& words) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Starting after i visits each pair once and never compares a word with itself.
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      const Word& a = words[i];
      const Word& b = words[j];
      // Either extent is negative when the boxes are apart in that direction, so the test below
      // needs no separate case for disjoint words.
      const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
      const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      const double height = std::min(a.y1 - a.y0, b.y1 - b.y0);
      // For two boxes 10 points high, sharing 2 points of height is let pass and sharing 3 is
      // reported, as the limit is 2.5. The 0.3 points across forgive neighbours whose boxes merely
      // touch.
      if (w > 0.3 && h > 0.25 * height) {
        found.push_back(a.text + " / " + b.text + " at " + std::to_string(a.x0) + "," +
                        std::to_string(a.y0));
      }
    }
  }
  return found;
}

TEST_F(ReportPage, NoTextOverlapsOtherTextWhateverTheGridsProportions) {
  // Thin strips both ways, a single row and column, and the examples with their contour and
  // threshold labels (limit.grd is noise: a label could go on nearly every cell).
  test::WriteDsaaGrid("column.grd", std::vector<std::vector<double>>(127, {-250}));
  test::WriteDsaaGrid("row.grd", {std::vector<double>(127, -250)});
  std::vector<std::vector<double>> tall(64, std::vector<double>(3));
  for (int r = 0; r < 64; ++r) tall[r] = {-150.0 - 4 * r, -160.0 - 4 * r, -170.0 - 4 * r};
  test::WriteDsaaGrid("tall.grd", tall);
  const std::string files =
      "tall.grd column.grd row.grd " HALFCELL_EXAMPLES "/wide.grd " HALFCELL_EXAMPLES
      "/deck.grd " HALFCELL_EXAMPLES "/limit.grd";
  ASSERT_EQ(RunReportTool("-o all.pdf " + files).status, 0);
  // The overview, then each survey's page and its interpretation page.
  for (int page = 1; page <= 13; ++page) {
    const auto words = WordsOf("all.pdf", page);
    EXPECT_GT(words.size(), 50u) << page;
    for (const std::string& o : Overlaps(words)) ADD_FAILURE() << "page " << page << ": " << o;
  }
  // The thin strips still carry ticks on their long axis.
  auto ticks_below_map = [](const std::vector<Word>& words, const std::string& text) {
    return std::count_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
  };
  EXPECT_GE(ticks_below_map(WordsOf("all.pdf", 2), "60"), 1);
  EXPECT_GE(ticks_below_map(WordsOf("all.pdf", 8), "60"), 1);
}

TEST_F(ReportPage, TheTablesFitTheirWidestEntriesAndTheClassesTextIsNeverCut) {
  // Coordinates of seven digits with decimals, negative ones, a fault reading of ten digits
  // (left out of the table, which holds classified readings); and counts of seven digits in
  // the classes.
  std::ofstream("utm.grd", std::ios::binary)
      << "DSAA\r\n 3  2 \r\n6123456.25 6123460.25\r\n-5000001.5 -5000000.5\r\n"
      << "-1234567890 -100\r\n-150 -250 -100 \r\r\n-1234567890 -320 -410 \r\r\n";
  std::vector<std::vector<double>> big(1024, std::vector<double>(1024, -100));
  big[0][0] = -400;
  test::WriteDsaaGrid("big.grd", big);
  ASSERT_EQ(RunReportTool("-o both.pdf utm.grd big.grd").status, 0);
  for (int page = 2; page <= 3; ++page) {
    for (const std::string& o : Overlaps(WordsOf("both.pdf", page))) {
      ADD_FAILURE() << "page " << page << ": " << o;
    }
  }
  const std::string utm = RunCommand("pdftotext -layout -f 2 -l 2 both.pdf -").out;
  EXPECT_TRUE(std::regex_search(utm, std::regex("-320 +6123458\\.25 +-5000000\\.5 +1 +2\n")))
      << utm;
  EXPECT_FALSE(std::regex_search(utm, std::regex("-1234567890 +6123456"))) << utm;
  EXPECT_TRUE(std::regex_search(utm, std::regex("-410 +6123460\\.25 +-5000000\\.5 +1 +3\n")))
      << utm;
  const std::string big_page = RunCommand("pdftotext -layout -f 3 -l 3 both.pdf -").out;
  for (CorrosionClass c : kClasses) {
    EXPECT_NE(big_page.find(std::string(ClassMeaning(c))), std::string::npos)
        << ClassMeaning(c) << "\n"
        << big_page;
  }
  EXPECT_NE(big_page.find("1048575 readings, > 99.9 %"), std::string::npos) << big_page;
  EXPECT_EQ(big_page.find("\u2026"), std::string::npos) << big_page;
}

TEST_F(ReportPage, BothThresholdsAreLabelledOnTheMapOfTheDeckExample) {
  ASSERT_EQ(RunReportTool("-o deck.pdf " HALFCELL_EXAMPLES "/deck.grd").status, 0);
  const Rect area = LayoutOf(4, 0).map_area;
  for (const char* label : {"-350", "-200"}) {
    const auto words = WordsOf("deck.pdf", 1);
    const bool on_map = std::any_of(words.begin(), words.end(), [&](const Word& w) {
      return w.text == label && w.x0 >= area.x && w.x1 <= area.x + area.width && w.y0 >= area.y &&
             w.y1 <= area.y + area.height;
    });
    EXPECT_TRUE(on_map) << label << " is not on the map";
  }
  const std::string text = RunCommand("pdftotext -layout deck.pdf -").out;
  for (const char* legend : {"-200 mV", "-350 mV", "every 50 mV", "missing", "dashed -200",
                             "solid -350", "Most negative classified readings", "page 1 of 2"}) {
    EXPECT_NE(text.find(legend), std::string::npos) << legend;
  }
}

TEST_F(ReportPage, AHeaderWithRealCoordinatesGivesTheAxesAndTheGeoTiff) {
  // 4 columns from x 100 to 107.5 (spacing 2.5) and 3 rows from y 20 to 25.
  std::ofstream("real.grd", std::ios::binary)
      << "DSAA\r\n 4  3 \r\n100 107.5\r\n20 25\r\n-300 -100\r\n"
      << "-100 -150 -200 -250 \r\r\n-100 -150 -200 -250 \r\r\n-100 -150 -200 -300 \r\r\n";
  const auto run = RunReportTool("--geotiff --spacing 0.5 real.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: real.grd: --spacing 0.5 contradicts the header's spacing 2.5"),
            std::string::npos)
      << run.err;
  const std::string text = RunCommand("pdftotext -layout real.pdf -").out;
  EXPECT_NE(text.find("spacing 2.5 m (from the grid's header)"), std::string::npos) << text;
  // The x axis runs from 100, the y axis from 20; nothing is at 0.
  const auto words = WordsOf("real.pdf", 1);
  const Rect area = LayoutOf(4, 1).map_area;
  auto tick = [&](const std::string& value) {
    return std::any_of(words.begin(), words.end(), [&](const Word& w) {
      return w.text == value && w.y0 > area.y && w.y0 < area.y + area.height + 20 &&
             w.x0 > area.x - 40 && w.x1 < area.x + area.width;
    });
  };
  EXPECT_TRUE(tick("100"));
  EXPECT_TRUE(tick("20"));
  EXPECT_TRUE(tick("25"));
  EXPECT_FALSE(tick("0"));
  // Rows are counted from the highest y, as in a survey file: the worst reading, -300 in the
  // DSAA file's last row and last column, is row 1 at x 107.5, y 25; the next, -250, in row 2
  // at y 22.5 before the -250 of row 3 at y 20.
  EXPECT_TRUE(std::regex_search(text, std::regex("-300 +107\\.5 +25 +1 +4\\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-250 +107\\.5 +22\\.5 +2 +4\\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-250 +107\\.5 +20 +3 +4\\n"))) << text;
  EXPECT_NE(text.find("rows are counted from the grid's highest-y row down"), std::string::npos)
      << text;
  const auto info = RunCommand("gdalinfo real.tif");
  EXPECT_NE(info.out.find("Origin = (98.750000000000000,26.250000000000000)"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Pixel Size = (2.500000000000000,-2.500000000000000)"),
            std::string::npos);

  // A setting that the header overrides is named where it was given: the sidecar, or the
  // command line where that set it over the sidecar.
  std::ofstream("real.json") << R"({"spacing": 0.5, "origin": [3, 4]})";
  struct Case {
    const char* options;
    const char* note;
  } const cases[] = {
      {"", "real.grd: \"spacing\" 0.5 in real.json contradicts the header's spacing 2.5"},
      {"--spacing 2.5",
       "real.grd: \"origin\" 3,4 in real.json contradicts the header's first "
       "cell at 100,20"},
      {"--spacing 1", "real.grd: --spacing 1 contradicts the header's spacing 2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto json = RunReportTool(std::string("--json ") + c.options + " real.grd");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.err.find(c.note), std::string::npos) << json.err;
    EXPECT_EQ(json.err.find("--spacing 0.5"), std::string::npos) << json.err;
    EXPECT_NE(nlohmann::json::parse(json.out)[0]["warnings"].dump().find("contradicts"),
              std::string::npos);
  }
}

TEST_F(ReportPage, ReadingPositionsTakeTheSpacingAndOrigin) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  ASSERT_EQ(RunReportTool("--geotiff --spacing 0.5 --origin 10,20 s.grd").status, 0);
  const auto info = RunCommand("gdalinfo s.tif");
  // Half a cell is 0.25 here: x is 10 - 0.25 = 9.75. The upper of the two rows is centred on 20.5,
  // so the top edge is at 20.75.
  EXPECT_NE(info.out.find("Origin = (9.750000000000000,20.750000000000000)"), std::string::npos)
      << info.out;
  EXPECT_NE(RunCommand("pdftotext s.pdf -").out.find("spacing 0.5 m"), std::string::npos);
}

TEST_F(ReportPage, AnSvgPageHoldsNoImageToSmoothAndClassColoursMapByClass) {
  test::WriteDsaaGrid("s.grd", {{-100, kMissing}, {-250, -400}});
  ASSERT_EQ(RunReportTool("--format svg s.grd").status, 0);
  const std::string svg = ReadFile("s.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // An embedded image could be blurred by a viewer when enlarged, so the cells must not be drawn
  // as one.
  EXPECT_EQ(svg.find("<image"), std::string::npos);

  ASSERT_EQ(RunReportTool("--format png --colours classes --interval 1000 s.grd").status, 0);
  cairo_surface_t* png = ReadPng("s.png");
  const MapPlacement m = MapOf(2, 2);
  EXPECT_EQ(CellPixels(png, m, 0, 0)[0], ClassColour(CorrosionClass::kUnlikely));
  // CellPixels takes the column before the row, so the grid's rows[1][0], the reading -250 between
  // the thresholds, is found at 0, 1.
  EXPECT_EQ(CellPixels(png, m, 0, 1)[0], ClassColour(CorrosionClass::kUncertain));
  EXPECT_EQ(CellPixels(png, m, 1, 1)[0], ClassColour(CorrosionClass::kLikely));
  cairo_surface_destroy(png);
}

TEST_F(ReportPage, TheSurveysFactsComeFromTheSidecarAndTheCommandLine) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  // The sidecar shares the grid's name, with .json as its extension. The stream is a temporary,
  // closed at the end of the statement, so the file is complete before the tool starts.
  std::ofstream("s.json") << R"({"structure": "Bridge 12", "element": "deck, span 2",
      "date": "2026-05-14", "operator": "J. Smith", "notes": "dry, 14 C, pre-wetted"})";
  // The sidecar names an operator too, and the command line must win. The single quotes keep a
  // name with spaces in one argument.
  ASSERT_EQ(RunReportTool("--operator 'A. N. Other' s.grd").status, 0);
  const std::string text = RunCommand("pdftotext -layout s.pdf -").out;
  for (const char* fact :
       {"Structure: Bridge 12", "Element: deck, span 2", "Survey date: 2026-05-14",
        "Operator: A. N. Other", "Notes: dry, 14 C, pre-wetted", "copper/copper sulfate (CSE)"}) {
    EXPECT_NE(text.find(fact), std::string::npos) << fact << "\n" << text;
  }
  // With the sidecar gone and no option in its place, the page must state that the date is unknown
  // rather than leave the line out.
  std::filesystem::remove("s.json");
  ASSERT_EQ(RunReportTool("s.grd").status, 0);
  EXPECT_NE(RunCommand("pdftotext -layout s.pdf -").out.find("Survey date: survey date not given"),
            std::string::npos);
}

TEST_F(ReportPage, EachSidecarSetsItsOwnSurveysSettingsAndTheCommandLineWins) {
  // -130 mV is uncertain against calomel (-125/-275) and unlikely against copper sulfate.
  test::WriteDsaaGrid("cse.grd", {{-130, -300}, {-210, -250}});
  test::WriteDsaaGrid("sce.grd", {{-130, -300}, {-210, -250}});
  std::ofstream("sce.json") << R"({"element": "deck", "electrode": "sce", "spacing": 0.5,
      "origin": [100, 25], "units": "ft"})";
  const auto run = RunReportTool("--json cse.grd sce.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json[0]["electrode"], "cse");
  EXPECT_EQ(json[0]["thresholds"], nlohmann::json::array({-200.0, -350.0}));
  EXPECT_EQ(json[0]["counts"]["unlikely"], 1);
  EXPECT_EQ(json[0]["from_sidecar"], nlohmann::json::array());
  EXPECT_EQ(json[1]["electrode"], "sce");
  EXPECT_EQ(json[1]["thresholds"], nlohmann::json::array({-125.0, -275.0}));
  EXPECT_EQ(json[1]["counts"]["unlikely"], 0);
  EXPECT_EQ(json[1]["counts"]["likely"], 1);
  EXPECT_EQ(json[1]["spacing"], nlohmann::json::array({0.5, 0.5}));
  EXPECT_EQ(json[1]["origin"], nlohmann::json::array({100.0, 25.0}));
  EXPECT_EQ(json[1]["units"], "ft");
  EXPECT_EQ(json[1]["from_sidecar"],
            nlohmann::json::array({"electrode", "spacing", "origin", "units"}));

  const std::string stats = RunReportTool("--stats cse.grd sce.grd").out;
  EXPECT_NE(stats.find("# electrode cse, thresholds -200 and -350 mV"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\n#   its own: electrode sce, thresholds -125 and -275 mV\n"),
            std::string::npos)
      << stats;

  // The command line wins over the sidecar, setting by setting.
  const auto over =
      nlohmann::json::parse(RunReportTool("--json --electrode agcl --spacing 2 sce.grd").out)[0];
  EXPECT_EQ(over["electrode"], "agcl");
  EXPECT_EQ(over["spacing"], nlohmann::json::array({2.0, 2.0}));
  EXPECT_EQ(over["units"], "ft");
  EXPECT_EQ(over["from_sidecar"], nlohmann::json::array({"origin", "units"}));

  // The page and the overview say what was in force for each.
  ASSERT_EQ(RunReportTool("-o both.pdf cse.grd sce.grd").status, 0);
  const std::string overview = RunCommand("pdftotext -layout -f 1 -l 1 both.pdf -").out;
  EXPECT_NE(overview.find("Settings of their own"), std::string::npos) << overview;
  EXPECT_NE(overview.find("sce.grd: electrode sce, thresholds -125 and -275 mV, spacing 0.5 x "
                          "0.5 ft (from sce.json: electrode, spacing, origin, units)"),
            std::string::npos)
      << overview;
  const std::string page = RunCommand("pdftotext -layout -f 3 -l 3 both.pdf -").out;
  for (const char* text :
       {"Thresholds -125 mV and -275 mV, for saturated calomel (SCE)", "spacing 0.5 ft",
        "Settings from sce.json: electrode, spacing", "100.5", "x (ft)"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }

  // Thresholds in either order; two equal ones are an error of that survey alone, as they
  // are a usage error on the command line.
  std::ofstream("cse.json") << R"({"thresholds": [-350, -200]})";
  const auto ordered = nlohmann::json::parse(RunReportTool("--json cse.grd").out)[0];
  EXPECT_EQ(ordered["thresholds"], nlohmann::json::array({-200.0, -350.0}));
  EXPECT_EQ(ordered["from_sidecar"], nlohmann::json::array({"thresholds"}));
  std::ofstream("cse.json") << R"({"thresholds": "-300,-300"})";
  const auto equal = RunReportTool("--json cse.grd sce.grd");
  EXPECT_EQ(equal.status, 1);
  const auto failed = nlohmann::json::parse(equal.out);
  EXPECT_NE(failed[0]["error"].get<std::string>().find("cse.json: \"thresholds\""),
            std::string::npos)
      << failed[0].dump();
  EXPECT_EQ(failed[1]["electrode"], "sce");
  EXPECT_EQ(RunReportTool("--thresholds -300,-300 sce.grd").status, 2);
}

TEST_F(ReportPage, TheOverviewOfThreeSurveysListsThemAllWithTheirWarnings) {
  test::WriteDsaaGrid("a.grd", {{-100, -300}, {-200, -250}});
  // Readings like those of a meter set to volts. They draw a warning, which must reach the
  // overview, and the survey is still listed.
  test::WriteDsaaGrid("b.grd", {{-0.1, -0.3}, {-0.2, -0.25}});
  test::WriteDsaaGrid("c.grd", {{-500, -400}, {-450, kMissing}});
  std::ofstream("c.json") << R"({"structure": "Pier 3", "element": "north face"})";
  ASSERT_EQ(RunReportTool("a.grd b.grd c.grd").status, 0);
  EXPECT_NE(RunCommand("pdfinfo report.pdf").out.find("Pages:           4"), std::string::npos);
  const std::string text = RunCommand("pdftotext -layout -f 1 -l 1 report.pdf -").out;
  for (const char* line : {"Overview: 3 surveys", "a.grd", "b.grd", "Pier 3, north face",
                           "b.grd: every reading is below 5 in magnitude", "page 1 of 4"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // c.grd: 3 readings, 1 missing, min -500, median -450, max -400, all likely.
  EXPECT_TRUE(std::regex_search(text, std::regex("c\\.grd .*3 +1 +-500\\.0 +-450\\.0 +-400\\.0 +"
                                                 "0, 0\\.0 % +0, 0\\.0 % +3, 100\\.0 %")))
      << text;
}

TEST_F(ReportPage, AGridFinerThanThePageKeepsItsMostNegativeCellOnTheMap) {
  // 1024 x 1024 cells on a map of 390 points: drawn in blocks, each its most negative reading.
  std::vector<std::vector<double>> rows(1024, std::vector<double>(1024, -100));
  rows[300][700] = -900;
  test::WriteDsaaGrid("fine.grd", rows);
  // No contour line, which would lie on top of the cell: a threshold is a line round it, but
  // the contours follow the means of blocks, in which the one reading does not cross it.
  const auto run = RunReportTool("--format png --interval 1000 fine.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  cairo_surface_t* png = ReadPng("fine.png");
  const Rect area = LayoutOf(5, 1).map_area;  // the heading has the line on the blocks
  const Rgb dark = ColourScale(-600, 0).At(-900);
  int found = 0;
  for (double y = area.y; y < area.y + area.height; y += 1 / kPngScale) {
    for (double x = area.x; x < area.x + area.width; x += 1 / kPngScale) {
      found += PixelAt(png, x, y) == dark ? 1 : 0;
    }
  }
  EXPECT_GE(found, 1) << "the single active cell is not on the map";
  cairo_surface_destroy(png);
  ASSERT_EQ(RunReportTool("fine.grd").status, 0);
  const std::string text = RunCommand("pdftotext -layout fine.pdf -").out;
  EXPECT_NE(text.find("each block of 2 x 2 cells in the colour of its most negative reading; "
                      "3 x 3 means contoured, thresholds on minima"),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("-900 +700 +723 +301 +701\n"))) << text;
  // Counts of seven digits still keep off the class ranges.
  for (const std::string& o : Overlaps(WordsOf("fine.pdf", 1))) ADD_FAILURE() << o;
}

TEST_F(ReportPage, ALongPathIsShortenedInTheMiddleAndTheFilesNameShows) {
  const std::string directory =
      "county_road_authority_structures_2026/river_crossings_north_district/bridge";
  std::filesystem::create_directories(directory);
  test::WriteDsaaGrid(directory + "/File_3.grd", {{-100, -300}, {-200, -250}});
  ASSERT_EQ(RunReportTool("-o long.pdf " + directory + "/File_3.grd").status, 0);
  const auto words = WordsOf("long.pdf", 1);
  // Fatal, because the next step takes the first word. The path has no spaces, so the whole title
  // is one word.
  ASSERT_FALSE(words.empty());
  // As much of the end as fits, after an ellipsis.
  const std::string title = words[0].text;
  // Searching backwards from position 0 can match only there, which makes this a test of how the
  // title starts.
  EXPECT_EQ(title.rfind("\u2026/", 0), 0u) << title;
  // 18 is the length of the expected ending and must change with it.
  EXPECT_EQ(title.substr(title.size() - 18), "/bridge/File_3.grd") << title;
  // Shorter than the directory alone, file name left aside, so a real part of the path was cut.
  EXPECT_LT(title.size(), directory.size());
  // Shortening must be enough to keep the text within the right margin; the extra point allows for
  // rounding in the boxes.
  for (const Word& w : words) EXPECT_LE(w.x1, kPageWidth - kMargin + 1) << w.text;
}

TEST_F(ReportPage, LinesDenserThanThePageShowsAreThinnedAndThePageSaysSo) {
  ASSERT_EQ(RunReportTool("-o limit.pdf " HALFCELL_EXAMPLES "/limit.grd").status, 0);
  const std::string noise = RunCommand("pdftotext -layout limit.pdf -").out;
  // Any interval is accepted here and the next check rules out 50, so the test does not depend on
  // which wider one the tool picks.
  EXPECT_TRUE(std::regex_search(noise, std::regex("Contours every [0-9]+ mV"))) << noise;
  EXPECT_EQ(noise.find("Contours every 50 mV"), std::string::npos);
  EXPECT_NE(noise.find("every 50 mV would lie closer than the page shows"), std::string::npos);
  EXPECT_TRUE(std::regex_search(noise, std::regex("[0-9]+ threshold islands of one or two cells")))
      << noise;
  // A survey of a structure keeps every line.
  ASSERT_EQ(RunReportTool("-o deck.pdf " HALFCELL_EXAMPLES "/deck.grd").status, 0);
  const std::string deck = RunCommand("pdftotext -layout deck.pdf -").out;
  EXPECT_NE(deck.find("Contours every 50 mV"), std::string::npos);
  EXPECT_EQ(deck.find("closer than the page"), std::string::npos);
}

// Each bad entry costs only itself: the tool warns, leaves it out and still writes the page with
// exit status 0.
TEST_F(ReportPage, TheProbabilityAxisAndABadSidecarAreSaid) {
  test::WriteDsaaGrid("s.grd", {{-100, -300}, {-200, -250}});
  std::ofstream("s.json") << R"({"structure": 12, "date": "14.05.2026", "colour": "red"})";
  const auto run = RunReportTool("--probability s.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* warning : {"warning: s.json: \"structure\" is not a text and is left out",
                              "warning: s.json: unknown key \"colour\" left out",
                              "warning: s.json: \"date\" is not a date written YYYY-MM-DD"}) {
    EXPECT_NE(run.err.find(warning), std::string::npos) << warning << "\n" << run.err;
  }
  const std::string text = RunCommand("pdftotext -layout s.pdf -").out;
  EXPECT_NE(text.find("Cumulative frequency (normal probability)"), std::string::npos);
  EXPECT_NE(text.find("99.9"), std::string::npos);
  // A date in the wrong form counts as no date at all; it is not printed as it was written.
  EXPECT_NE(text.find("survey date not given"), std::string::npos);
  // Opening the stream empties the old file, so the sidecar now holds no JSON and is passed over
  // as a whole, again with a warning.
  std::ofstream("s.json") << "not json";
  EXPECT_NE(RunReportTool("s.grd").err.find("warning: s.json: not read: not a JSON object"),
            std::string::npos);
}

}  // namespace
}  // namespace halfcell::report
