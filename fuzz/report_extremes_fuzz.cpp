// The report's arithmetic on any values a DSAA single can hold (1e20, -3.4e38, a lone reading,
// one value everywhere) and any interval: the statistics, the histogram, the tick layout, the
// contour levels and the contour plan all end (libFuzzer's -timeout catches a hang) with few,
// ordered values; every histogram bar lies in one class; no label lies on an active cell.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "tools/report/draw/contour_plan.h"
#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"
#include "tools/report/judge/statistics.h"

namespace {

using namespace halfcell::report;

// Values near which the arithmetic once broke or has edges of its own.
constexpr double kSpecial[] = {1e20, -1e38, 1e38, 3.4e38, -3.4e38, -350, -200,  -125,
                               -275, -81,   -231, 0,      -1e-30,  100,  -1000, 16384};

double TakeFloat(halfcell::fuzz::Bytes& in) {
  std::array<unsigned char, 4> b{};
  for (auto& c : b) c = in.Take();
  float f;
  std::memcpy(&f, b.data(), sizeof f);
  return f;
}

// A reading as the grid reader leaves it: a finite single, or missing (NaN).
double TakeReading(halfcell::fuzz::Bytes& in) {
  const std::uint8_t pick = in.Take();
  if (pick < 2 * std::size(kSpecial)) return kSpecial[pick % std::size(kSpecial)];
  if (pick < 40) return std::nan("");
  const double v = TakeFloat(in);
  return std::isfinite(v) ? v : std::nan("");
}

double TakeInterval(halfcell::fuzz::Bytes& in) {
  constexpr double kIntervals[] = {50, 1e-9, 0.1, 1e12, 1e38, 7, 100, 25};
  const std::uint8_t pick = in.Take();
  if (pick < 64) return kIntervals[pick % std::size(kIntervals)];
  const double v = std::fabs(TakeFloat(in));
  return std::isfinite(v) && v > 0 ? v : 50;
}

std::string Range(double low, double high) {
  return std::to_string(low) + " .. " + std::to_string(high);
}

void CheckTicks(double low, double high) {
  for (int target : {1, 3, 8}) {
    const std::vector<double> ticks = NiceTicks(low, high, target);
    FUZZ_REQUIRE(!ticks.empty() && ticks.size() <= 4u * target + 2, Range(low, high));
    FUZZ_REQUIRE(std::is_sorted(ticks.begin(), ticks.end()), Range(low, high));
  }
  const std::vector<double> fitting = FittingTicks(
      low, high, 3, [](double) { return 20.0; }, 6);
  FUZZ_REQUIRE(!(high > low) || fitting.size() >= 2, Range(low, high));
}

void CheckHistogram(const std::vector<double>& readings, double interval, Thresholds t,
                    const Statistics& s) {
  const Histogram h = HistogramOf(readings, interval, 60, t);
  FUZZ_REQUIRE(h.counts.size() <= 64 && h.edges.size() == h.counts.size() + 1,
               std::to_string(h.counts.size()));
  FUZZ_REQUIRE(std::adjacent_find(h.edges.begin(), h.edges.end(),
                                  [](double a, double b) { return !(a < b); }) == h.edges.end(),
               "edges not ascending");
  FUZZ_REQUIRE(h.edges.front() <= *s.minimum && h.edges.back() >= *s.maximum, "range uncovered");
  for (double threshold : {t.positive, t.negative}) {
    if (threshold > h.edges.front() && threshold < h.edges.back()) {
      FUZZ_REQUIRE(std::find(h.edges.begin(), h.edges.end(), threshold) != h.edges.end(),
                   "threshold " + std::to_string(threshold) + " is no edge");
    }
  }
  // Each bar's colour is its middle's class, and holds exactly the readings of that class.
  std::array<std::size_t, 3> by_colour{};
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    const double middle = h.edges[i] / 2 + h.edges[i + 1] / 2;
    by_colour[static_cast<std::size_t>(ClassOf(middle, t))] += h.counts[i];
  }
  FUZZ_REQUIRE(by_colour == s.counts, "a bar holds readings of another class");
}

void CheckPlan(const SurveyGrid& grid, double interval, Thresholds t, const Statistics& s) {
  SurveyPage page;
  page.grid = &grid;
  page.survey_nx = grid.nx;
  page.survey_ny = grid.ny;
  page.statistics = s;
  page.thresholds = t;
  page.interval = interval;
  PageSettings settings;
  settings.interval = interval;
  settings.thresholds = t;
  const MapPlacement planned = FitMap(grid.nx, grid.ny, ReportPageLayout().map_area);
  PlanContours(page, grid, planned, settings);
  FUZZ_REQUIRE(page.labels.size() <= page.contours.size(), std::to_string(page.labels.size()));
  // The placement the labels were set on: the page with its line on marks.
  const bool had_line = !page.marks_note.empty();
  if (!had_line) page.marks_note = " ";
  const MapPlacement m =
      FitMap(grid.nx, grid.ny, LayoutOf(HeadingLineCount(page), page.warnings.size()).map_area);
  for (const SurveyPage::Label& label : page.labels) {
    const double x = m.CentreX(label.column), y = m.CentreY(label.row);
    const double half_w = label.width / 2 + 1.5, half_h = label.height / 2 + 1.5;
    for (int row = 0; row < grid.ny; ++row) {
      for (int column = 0; column < grid.nx; ++column) {
        if (!(grid.At(column, row) < t.negative)) continue;
        // The middle of an active cell, which the page keeps clear.
        const double keep_w = std::min(m.cell_w / 2, std::max(m.cell_w / 4, 3.0));
        const double keep_h = std::min(m.cell_h / 2, std::max(m.cell_h / 4, 3.0));
        const bool covers = std::fabs(m.CentreX(column) - x) < half_w + keep_w &&
                            std::fabs(m.CentreY(row) - y) < half_h + keep_h;
        FUZZ_REQUIRE(!covers, "label " + label.text + " on the active cell at row " +
                                  std::to_string(row) + ", column " + std::to_string(column));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halfcell::fuzz::Bytes in(data, size);
  SurveyGrid grid;
  grid.nx = 1 + in.Take() % 12;
  grid.ny = 1 + in.Take() % 12;
  const double interval = TakeInterval(in);
  Thresholds t = ElectrodeThresholds(static_cast<Electrode>(in.Take() % 3));
  if (in.Take() % 4 == 0) {
    const double a = TakeReading(in), b = TakeReading(in);
    if (std::isnan(a) || std::isnan(b) || a == b) return 0;
    t = {std::max(a, b), std::min(a, b)};
  }
  // One value everywhere, or each cell its own.
  const bool uniform = in.Take() % 5 == 0;
  const double everywhere = TakeReading(in);
  for (int i = 0; i < grid.nx * grid.ny; ++i) {
    grid.cells.push_back(uniform ? everywhere : TakeReading(in));
  }

  const std::vector<double> readings = grid.Readings();
  const Statistics s = Summarize(readings, grid.Missing(), t);
  std::size_t counted = 0;
  for (std::size_t c : s.counts) counted += c;
  FUZZ_REQUIRE(counted == readings.size(), std::to_string(counted));
  if (!readings.empty()) {
    FUZZ_REQUIRE(*s.minimum <= *s.median && *s.median <= *s.maximum, "median outside the range");
    CheckHistogram(readings, interval, t, s);
    CheckTicks(*s.minimum, *s.maximum);
    CheckTicks(std::min(*s.minimum, t.negative), std::max(*s.maximum, t.positive));
    const std::vector<double> levels =
        ContourLevels(*s.minimum, *s.maximum, interval, {t.positive, t.negative}, 500);
    FUZZ_REQUIRE(levels.size() <= 502 && std::is_sorted(levels.begin(), levels.end()),
                 std::to_string(levels.size()));
  }
  CheckPlan(grid, interval, t, s);
  return 0;
}
