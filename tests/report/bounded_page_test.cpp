// The report on inputs that once hung it or hid what matters: values far beyond any survey, an
// interval finer than any map, and a single active cell among tens of thousands or millions,
// which must stay visible on the rendered page (PNG, and the PDF as pdftoppm renders it).
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"
#include "tools/report/read/survey_grid.h"
#include "tools/report/write/outputs.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::RunCommand;

using Rows = std::vector<std::vector<double>>;

// Every page within this; the sanitizers' build runs several times slower, so there the bound
// only tells a page from a hang.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kDeadline = 60;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kDeadline = 60;
#else
constexpr double kDeadline = 10;
#endif
#else
constexpr double kDeadline = 10;
#endif

class BoundedPage : public ::testing::Test {
 protected:
  // Runs the tool with a kill well past the deadline, so that a hang fails instead of stalling
  // the suite; returns the seconds it took.
  double Timed(const std::string& arguments, test::CommandResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result = RunCommand("timeout -s KILL " + std::to_string(static_cast<int>(kDeadline * 3)) +
                        " '" HALFCELL_REPORT_BINARY "' " + arguments);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  test_support::ScratchDirectory scratch_;
};

Rows Noise(int nx, int ny, double low, double high, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(static_cast<int>(low), static_cast<int>(high));
  Rows rows(static_cast<std::size_t>(ny), std::vector<double>(static_cast<std::size_t>(nx)));
  for (auto& row : rows) {
    for (double& v : row) v = value(random);
  }
  return rows;
}

TEST_F(BoundedPage, ExtremeValuesAndIntervalsGiveAPageInBoundedTime) {
  Rows wild = Noise(20, 20, -320, -280, 1);
  wild[5][5] = 1e20;
  Rows range = Noise(20, 20, -320, -280, 2);
  range[0][0] = -1e38;
  range[19][19] = 1e38;
  const struct {
    const char* name;
    Rows rows;
    const char* options;
  } cases[] = {
      {"wild", wild, ""},
      {"range", range, ""},
      {"alone", {{1e20}}, ""},
      {"fine", Noise(40, 30, -400, -100, 3), "--interval 1e-9"},
      {"finewild", wild, "--interval 1e-9"},
      {"same", Rows(30, std::vector<double>(30, -250)), "--interval 1e-9"},
      {"large", Noise(1024, 1024, -400, -100, 4), ""},
      // The largest grid, every cell a spot and a third of them active: zones, holes and
      // the populations' fit at their most.
      {"largest", Noise(kMostSide, kMostSide, -499, -100, 5), ""},
  };
  for (const auto& c : cases) {
    test::WriteDsaaGrid(std::string(c.name) + ".grd", c.rows);
    for (const char* format : {"pdf", "png"}) {
      test::CommandResult run;
      const double seconds =
          Timed(std::string("--format ") + format + " " + c.options + " " + c.name + ".grd", run);
      EXPECT_EQ(run.status, 0) << c.name << " " << format << ": " << run.err;
      EXPECT_LT(seconds, kDeadline) << c.name << " " << format;
      EXPECT_TRUE(std::filesystem::exists(std::string(c.name) + "." + format)) << c.name;
    }
  }
  // A reading of 1e20 is said to be beyond what a survey reads.
  test::CommandResult run;
  Timed("--format png wild.grd", run);
  EXPECT_NE(run.err.find("more positive than +100 mV"), std::string::npos) << run.err;
}

// The page as a raster, read back: the tool's PNG, or its PDF through pdftoppm.
struct Raster {
  cairo_surface_t* surface = nullptr;
  double scale = 0;  // pixels per point
  ~Raster() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
  Rgb At(double x, double y) const {
    const int px = static_cast<int>(std::floor(x * scale));
    const int py = static_cast<int>(std::floor(y * scale));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4);
    return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel)};
  }
};

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

bool Dark(Rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; }

// Where the survey's cells lie on the page: the heading has four lines, and one more for each
// note on the map and its contours that the page printed.
MapPlacement MapOfPage(const std::string& pdf, int nx, int ny) {
  const std::string text = RunCommand("pdftotext -layout " + pdf + " -").out;
  std::size_t lines = 4;
  for (const char* note : {"Map", "Contours", "Marks"}) {
    lines += std::regex_search(text, std::regex(std::string("\n *") + note + ": ")) ? 1 : 0;
  }
  EXPECT_EQ(text.find("Warning"), std::string::npos) << "the layout assumes no warnings";
  return FitMap(nx, ny, LayoutOf(lines, 0).map_area);
}

struct Box {
  std::string text;
  double x0, y0, x1, y1;
};

// The words of a PDF's first page with their boxes, in points.
std::vector<Box> WordBoxes(const std::string& pdf) {
  const std::string html = RunCommand("pdftotext -bbox -l 1 " + pdf + " -").out;
  const std::regex word(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<Box> boxes;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    boxes.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4])});
  }
  return boxes;
}

// The cell at (column, row) shows on the raster: pixels of its colour within its square, or,
// where the page cannot draw it, the ring about it. Lines may pass it; no label may lie on it.
void ExpectVisible(const Raster& page, const std::vector<Box>& words, const MapPlacement& m,
                   int column, int row, double value, const std::string& what) {
  const Rgb colour = ColourScale(-600, 0).At(value);
  const double x = m.CentreX(column), y = m.CentreY(row);
  const double half_w = m.cell_w / 2, half_h = m.cell_h / 2;
  int coloured = 0;
  const double pixel = 1 / page.scale;
  for (double dy = -half_h - pixel; dy <= half_h + pixel; dy += pixel / 2) {
    for (double dx = -half_w - pixel; dx <= half_w + pixel; dx += pixel / 2) {
      coloured += Near(page.At(x + dx, y + dy), colour, 12) ? 1 : 0;
    }
  }
  // The ring: dark all round at its radius.
  const double radius = std::max(std::hypot(m.cell_w, m.cell_h) / 2 + 1.5, 3.5);
  int ring = 0;
  for (int k = 0; k < 24; ++k) {
    const double a = 2 * M_PI * k / 24;
    bool dark = false;
    for (double r : {radius - 0.5, radius, radius + 0.5}) {
      dark |= Dark(page.At(x + r * std::cos(a), y + r * std::sin(a)));
    }
    ring += dark ? 1 : 0;
  }
  EXPECT_TRUE(coloured > 0 || ring >= 20) << what << ": colour " << coloured << ", ring " << ring;
  // Of a large cell, a label may touch the rim: its middle half stays in plain sight.
  const double keep_w = std::min(half_w, std::max(half_w / 2, 3.0));
  const double keep_h = std::min(half_h, std::max(half_h / 2, 3.0));
  for (const Box& w : words) {
    const bool covers =
        w.x0 < x + keep_w && w.x1 > x - keep_w && w.y0 < y + keep_h && w.y1 > y - keep_h;
    EXPECT_FALSE(covers) << what << ": \"" << w.text << "\" lies on the cell";
  }
}

void Render(const std::string& grid, const std::string& format, Raster& out) {
  ASSERT_EQ(test::RunReportTool("--format " + format + " " + grid + ".grd").status, 0);
  std::string png = grid + ".png";
  out.scale = kPngScale;
  if (format == "pdf") {
    ASSERT_EQ(
        RunCommand("pdftoppm -r 150 -png -singlefile " + grid + ".pdf " + grid + "-pdf").status, 0);
    png = grid + "-pdf.png";
    out.scale = 150.0 / 72;
  }
  out.surface = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(out.surface), CAIRO_STATUS_SUCCESS) << png;
}

TEST_F(BoundedPage, ALoneActiveCellIsOnTheRenderedPageUncoveredWhereverItLies) {
  struct {
    const char* name;
    int column, row;  // from the left and from the top
    bool missing_beside;
  } const cases[] = {
      {"middle", 63, 63, false},
      {"edge", 0, 70, false},
      {"corner", 126, 126, false},
      {"by_missing", 40, 90, true},
  };
  for (const auto& c : cases) {
    // On a smooth deck the cell's own threshold lines are the only ones, and their labels
    // would go on them; scatter about -200 draws a mesh of lines with labels all over the map.
    for (const bool smooth : {true, false}) {
      Rows rows = Noise(127, 127, -230, -100, 7);
      if (smooth) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
          for (std::size_t k = 0; k < rows[r].size(); ++k) rows[r][k] = -150 + 0.2 * (k + r);
        }
      }
      rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)] = -520;
      if (c.missing_beside) rows[static_cast<std::size_t>(c.row)][c.column + 1] = kMissing;
      const std::string name = std::string(c.name) + (smooth ? "_smooth" : "_scatter");
      test::WriteDsaaGrid(name + ".grd", rows);
      // The PDF first: its text tells where the map lies on both.
      for (const char* format : {"pdf", "png"}) {
        Raster page;
        Render(name, format, page);
        if (page.surface == nullptr) continue;
        const MapPlacement m = MapOfPage(name + ".pdf", 127, 127);
        ExpectVisible(page, WordBoxes(name + ".pdf"), m, c.column, c.row, -520,
                      name + " " + format);
      }
    }
  }
}

TEST_F(BoundedPage, ALoneActiveCellOfACoarseGridKeepsItsThresholdsLabelsOff) {
  // Cells of some 18 points: the cell is drawn large, and the labels of the only threshold
  // lines there are, round it, have to find room off it.
  Rows rows(21, std::vector<double>(21));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t k = 0; k < rows[r].size(); ++k) rows[r][k] = -150 + 0.5 * (k + r);
  }
  rows[10][10] = -520;
  test::WriteDsaaGrid("coarse.grd", rows);
  for (const char* format : {"pdf", "png"}) {
    Raster page;
    Render("coarse", format, page);
    if (page.surface == nullptr) continue;
    const MapPlacement m = MapOfPage("coarse.pdf", 21, 21);
    ExpectVisible(page, WordBoxes("coarse.pdf"), m, 10, 10, -520, std::string("coarse ") + format);
  }
  // Both thresholds are still labelled somewhere, or the page says they are not.
  const std::string text = RunCommand("pdftotext -layout coarse.pdf -").out;
  EXPECT_TRUE(text.find("-350") != std::string::npos ||
              text.find("without a label") != std::string::npos)
      << text;
}

TEST_F(BoundedPage, ALoneActiveCellOfALargeGridIsOnTheRenderedPage) {
  struct {
    const char* name;
    int side, column, row;
  } const cases[] = {{"k1024", 1024, 700, 300}, {"largest", kMostSide, 3000, 1000}};
  for (const auto& c : cases) {
    Rows rows = Noise(c.side, c.side, -340, -100, 11);
    rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)] = -900;
    test::WriteDsaaGrid(std::string(c.name) + ".grd", rows);
    rows.clear();
    // The PDF first: its text tells where the map lies on both.
    for (const char* format : {"pdf", "png"}) {
      Raster page;
      Render(c.name, format, page);
      if (page.surface == nullptr) continue;
      const std::string pdf = std::string(c.name) + ".pdf";
      const MapPlacement m = MapOfPage(pdf, c.side, c.side);
      ExpectVisible(page, WordBoxes(pdf), m, c.column, c.row, -900,
                    std::string(c.name) + " " + format);
    }
  }
}

TEST_F(BoundedPage, ASurveyOfTwoRowsHasTwoTicksUpItsMap) {
  Rows rows(2, std::vector<double>(100));
  for (int c = 0; c < 100; ++c) rows[0][c] = rows[1][c] = -300 + c;
  test::WriteDsaaGrid("strip.grd", rows);
  ASSERT_EQ(test::RunReportTool("strip.grd").status, 0);
  const MapPlacement m = MapOfPage("strip.pdf", 100, 2);
  std::vector<std::string> left_of_map;
  for (const Box& w : WordBoxes("strip.pdf")) {
    if (w.x1 <= m.left && w.x1 > m.left - 9 && w.y1 > m.top - 12 &&
        w.y0 < m.top + m.height() + 12) {
      left_of_map.push_back(w.text);
    }
  }
  EXPECT_EQ(left_of_map, (std::vector<std::string>{"1", "0"}));
}

}  // namespace
}  // namespace halfcell::report
