#include "tools/report/draw/page_interpretation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_text.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report::drawing {
namespace {

constexpr Rgb kActive{200, 30, 30};
constexpr Rgb kPassive{30, 80, 200};
constexpr Rgb kRepair{200, 0, 160};
// The z of 0.1 % and 99.9 %: the probability axis' ends.
constexpr double kZ = 3.0902323061678132;

double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double NormalDensity(double x, const Population& p) {
  const double z = (x - p.mean) / p.std_dev;
  return std::exp(-0.5 * z * z) / (p.std_dev * std::sqrt(2 * M_PI));
}

struct Range {
  double low, high;
};

// Over the classified readings and every fitted potential.
Range PotentialRange(const SurveyPage& page) {
  double low = page.thresholds.negative, high = page.thresholds.positive;
  if (!page.cumulative.empty()) {
    low = std::min(low, page.cumulative.front().potential);
    high = std::max(high, page.cumulative.back().potential);
  }
  if (const auto& p = page.analysis->fit.potentials) {
    low = std::min({low, p->active_90, p->active_10});
    high = std::max({high, p->active_90, p->active_10});
  }
  const double pad = std::max((high - low) * 0.04, 5.0);
  return {low - pad, high + pad};
}

struct Axes {
  Rect box;
  Range range;
  double X(double v) const {
    return box.x + box.width * (v - range.low) / (range.high - range.low);
  }
};

void Frame(cairo_t* cr, const Rect& box, const std::string& title) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, box.x, box.y - 14, title);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_stroke(cr);
}

void PotentialTicks(cairo_t* cr, const Axes& a) {
  Font(cr, 7.5);
  cairo_set_line_width(cr, 0.8);
  const auto ticks = FittingTicks(
      a.range.low, a.range.high, a.box.width, [&](double v) { return Width(cr, TickText(v)); }, 6);
  for (double v : ticks) {
    cairo_move_to(cr, a.X(v), a.box.y + a.box.height);
    cairo_line_to(cr, a.X(v), a.box.y + a.box.height + 3);
    cairo_stroke(cr);
    Text(cr, a.X(v), a.box.y + a.box.height + 11, TickText(v), Align::kCentre);
  }
  Text(cr, a.box.x + a.box.width / 2, a.box.y + a.box.height + 21, "potential (mV)",
       Align::kCentre);
}

// The crossing and the 90 % and 10 % potentials, each a line labelled over the box.
void PotentialMarks(cairo_t* cr, const SurveyPage& page, const Axes& a) {
  const auto& p = page.analysis->fit.potentials;
  if (!p) return;
  struct Mark {
    double at;
    const char* label;
    bool dashed;
  };
  const Mark marks[] = {
      {p->active_90, "90 %", true}, {p->equal, "50 %", false}, {p->active_10, "10 %", true}};
  Font(cr, 6.5);
  for (const Mark& m : marks) {
    cairo_move_to(cr, a.X(m.at), a.box.y);
    cairo_line_to(cr, a.X(m.at), a.box.y + a.box.height);
    if (m.dashed) cairo_set_dash(cr, kDash, 2, 0);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  // Labels on one line above the box, moved apart where the potentials lie close.
  double last_right = -1e9;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const Mark& m : marks) {
    const double w = Width(cr, m.label);
    const double x = std::max(a.X(m.at) - w / 2, last_right + 2);
    Text(cr, x, a.box.y - 1.5, m.label);
    last_right = x + w;
  }
}

double ProbabilityY(const Rect& box, double fraction) {
  const double z = std::clamp(NormalQuantile(std::clamp(fraction, 0.001, 0.999)), -kZ, kZ);
  return box.y + box.height * (1 - (z + kZ) / (2 * kZ));
}

// The mixture's cumulative share at `e`: of the active population up to it, and of both.
double MixtureCdf(const std::vector<Population>& two, double e) {
  double f = 0;
  for (const Population& p : two) f += p.share * NormalCdf((e - p.mean) / p.std_dev);
  return f;
}

}  // namespace

InterpretationLayout InterpretationPageLayout() {
  InterpretationLayout l;
  l.probability = {kMargin + 40, 132, 210, 165};
  l.histogram = {kMargin + 310, 132, 213, 165};
  l.fit = {kMargin, 346, 260, 110};
  l.numbers = {kMargin + 275, 346, kPageWidth - 2 * kMargin - 275, 110};
  l.gradient_map = {kMargin + 40, 490, 300, 300};
  l.gradient_bar = {kMargin + 352, 490, 10, 180};
  l.gradients = {kMargin + 395, 490, kPageWidth - 2 * kMargin - 395, 300};
  return l;
}

std::string AreaText(const SurveyPage& page, double area) {
  const std::string unit = page.units.empty() ? "" : " " + page.units + "\u00b2";
  const int decimals = area == std::floor(area) ? 0 : area >= 100 ? 1 : area >= 1 ? 2 : 3;
  return Number(area, decimals) + (unit.empty() ? " square units" : unit);
}

std::string RepairText(const SurveyPage& page) {
  const SurveyAnalysis& a = *page.analysis;
  const std::string unit = page.units.empty() ? "" : " " + page.units;
  const std::string where = "more negative than " + Number(a.repair_below, 0) +
                            " mV, cells grown by " + TickText(a.repair_margin) + unit;
  if (a.repair.polygons.empty())
    return "Repair outline: no reading " + where.substr(0, where.find(','));
  return "Repair outline: " + AreaText(page, a.repair.area) + " " + where;
}

std::vector<std::string> FitLines(const SurveyPage& page) {
  const PopulationFit& fit = page.analysis->fit;
  std::vector<std::string> lines;
  auto population = [](const char* name, const Population& p) {
    return std::string(name) + Number(p.mean, 0) + " mV, s.d. " + Number(p.std_dev, 0) +
           " mV, share " + Number(p.share * 100, 1) + " %";
  };
  if (fit.populations.empty()) return {"no classified readings"};
  if (!fit.potentials) {
    lines.push_back("one population: no structure-specific threshold");
    lines.push_back(population("mean ", fit.populations[0]));
    if (!fit.why_one.empty()) lines.push_back("(" + fit.why_one + ")");
    return lines;
  }
  lines.push_back(population("Active: mean ", fit.populations[0]));
  lines.push_back(population("Passive: mean ", fit.populations[1]));
  const StructurePotentials& p = *fit.potentials;
  const StructurePotentials u = fit.uncertainty.value_or(StructurePotentials{});
  auto potential = [&](const char* what, double at, double spread) {
    std::string line = std::string(what) + Number(at, 0) + " mV";
    if (fit.uncertainty) line += " \u00b1 " + Number(spread, 0) + " mV";
    if (fit.uncertainty && spread > kWideUncertainty) line += ": wide, the populations overlap";
    return line;
  };
  lines.push_back(potential("Equally likely either (densities cross): ", p.equal, u.equal));
  lines.push_back(potential("90 % likely active: ", p.active_90, u.active_90));
  lines.push_back(potential("10 % likely active: ", p.active_10, u.active_10));
  lines.push_back("\u00b1 one standard deviation over bootstrap resamples of the readings");
  return lines;
}

void DrawFittedProbability(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  Frame(cr, box, "Classified readings, normal probability");
  const Axes a{box, PotentialRange(page)};
  PotentialTicks(cr, a);
  Font(cr, 7.5);
  for (double p : {0.1, 1.0, 10.0, 50.0, 90.0, 99.0, 99.9}) {
    const double y = ProbabilityY(box, p / 100);
    cairo_move_to(cr, box.x, y);
    cairo_line_to(cr, box.x - 3, y);
    cairo_stroke(cr);
    Text(cr, box.x - 5, y + 2.5, TickText(p), Align::kRight);
  }
  cairo_save(cr);
  cairo_translate(cr, box.x - 26, box.y + box.height / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "% at or below", Align::kCentre);
  cairo_restore(cr);
  PotentialMarks(cr, page, a);
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  // The readings at the middle of their steps.
  cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
  double previous = 0;
  // One path for all of them, filled once: a survey has thousands.
  cairo_new_path(cr);
  for (const CumulativePoint& p : page.cumulative) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, a.X(p.potential), ProbabilityY(box, (previous + p.percent) / 200), 0.9, 0,
              2 * M_PI);
    previous = p.percent;
  }
  cairo_fill(cr);
  const std::vector<Population>& pops = page.analysis->fit.populations;
  const auto& potentials = page.analysis->fit.potentials;
  if (pops.size() == 2 && potentials) {
    // Each population's share of the readings on its own side of the bend: two lines, nearly
    // straight on this axis, that meet where the densities cross.
    const double bend = potentials->equal;
    auto leg = [&](double from, double to, Rgb colour, bool active) {
      cairo_new_path(cr);
      for (int k = 0; k <= 80; ++k) {
        const double e = from + (to - from) * k / 80;
        const double f =
            active
                ? pops[0].share * NormalCdf((e - pops[0].mean) / pops[0].std_dev)
                : pops[0].share + pops[1].share * NormalCdf((e - pops[1].mean) / pops[1].std_dev);
        cairo_line_to(cr, a.X(e), ProbabilityY(box, f));
      }
      SetColour(cr, colour);
      cairo_set_line_width(cr, 1.4);
      cairo_stroke(cr);
    };
    leg(a.range.low, bend, kActive, true);
    leg(bend, a.range.high, kPassive, false);
    const double y = ProbabilityY(box, MixtureCdf(pops, bend));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, a.X(bend), y, 3.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    Font(cr, 7);
    Text(cr, a.X(bend) + 5, y - 4, "bend");
  } else if (pops.size() == 1) {
    cairo_new_path(cr);
    cairo_move_to(cr, a.X(pops[0].mean - kZ * pops[0].std_dev), box.y + box.height);
    cairo_line_to(cr, a.X(pops[0].mean + kZ * pops[0].std_dev), box.y);
    SetColour(cr, kPassive);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void DrawFittedHistogram(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  const Histogram& h = page.histogram;
  Frame(cr, box, "Histogram and fitted densities");
  const Axes a{box, PotentialRange(page)};
  PotentialTicks(cr, a);
  std::size_t most = 1;
  for (std::size_t c : h.counts) most = std::max(most, c);
  const std::vector<Population>& pops = page.analysis->fit.populations;
  const double n = static_cast<double>(page.statistics.Classified());
  // A density in readings per bin of the histogram's width.
  auto expected = [&](const Population& p, double e) {
    return p.share * n * h.width * NormalDensity(e, p);
  };
  double top = static_cast<double>(most);
  for (const Population& p : pops) top = std::max(top, expected(p, p.mean));
  top *= 1.08;
  auto py = [&](double c) { return box.y + box.height * (1 - c / top); };
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    const double x0 = a.X(h.edges[i]), x1 = a.X(h.edges[i + 1]);
    cairo_rectangle(cr, x0, py(static_cast<double>(h.counts[i])), x1 - x0,
                    box.y + box.height - py(static_cast<double>(h.counts[i])));
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
  }
  for (std::size_t j = 0; j < pops.size(); ++j) {
    cairo_new_path(cr);
    for (int k = 0; k <= 160; ++k) {
      const double e = a.range.low + (a.range.high - a.range.low) * k / 160;
      cairo_line_to(cr, a.X(e), py(expected(pops[j], e)));
    }
    SetColour(cr, pops.size() == 2 && j == 0 ? kActive : kPassive);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  PotentialMarks(cr, page, a);
}

void DrawGradientMap(cairo_t* cr, const SurveyPage& page, const Rect& area, const Rect& bar) {
  const SurveyGrid& g = page.analysis->gradients.steepest;
  const std::string unit = page.units.empty() ? "unit" : page.units;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, area.x, area.y - 8, "Steepest potential gradient of each cell (mV/" + unit + ")");
  if (g.nx == 0 || g.ny == 0) return;
  double most = 0;
  for (double v : g.cells) {
    if (!std::isnan(v)) most = std::max(most, v);
  }
  const double high = most > 0 ? most : 1;
  const GridGeometry& geometry = page.geometry;
  const MapPlacement m = FitMap(g.nx, g.ny, area, geometry.dy / geometry.dx);
  auto colour = [&](double v) {
    return std::isnan(v) ? Rgb{235, 235, 235} : ColourScale::AtFraction(1 - v / high);
  };
  if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_SVG) {
    // An SVG holds the cells as rectangles, runs of one colour each: an image there would
    // carry a name that depends on what the process drew before.
    for (int row = 0; row < g.ny; ++row) {
      for (int start = 0; start < g.nx;) {
        const Rgb c = colour(g.At(start, row));
        int end = start + 1;
        while (end < g.nx && colour(g.At(end, row)) == c) ++end;
        cairo_rectangle(cr, m.left + start * m.cell_w, m.top + row * m.cell_h,
                        (end - start) * m.cell_w + 0.02, m.cell_h + 0.02);
        SetColour(cr, c);
        cairo_fill(cr);
        start = end;
      }
    }
  } else {
    DrawCellImage(cr, g, m, colour);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.6);
  cairo_rectangle(cr, m.left, m.top, m.width(), m.height());
  cairo_stroke(cr);
  // The largest gradients ringed, so that the list below can be found on the map.
  cairo_set_line_width(cr, 0.9);
  SetColour(cr, kRepair);
  for (const CellGradient& c : page.analysis->gradients.largest) {
    const double x = (m.CentreX(c.column_a) + m.CentreX(c.column_b)) / 2;
    const double y = (m.CentreY(c.row_a) + m.CentreY(c.row_b)) / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, std::clamp(0.4 * std::min(m.cell_w, m.cell_h), 3.0, 8.0), 0, 2 * M_PI);
  }
  cairo_stroke(cr);
  // Its own scale: 0 at the top, the steepest at the bottom, as the colours run.
  const int steps = 64;
  for (int k = 0; k < steps; ++k) {
    SetColour(cr, ColourScale::AtFraction(1 - (k + 0.5) / steps));
    cairo_rectangle(cr, bar.x, bar.y + bar.height * k / steps, bar.width, bar.height / steps + 0.3);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
  cairo_stroke(cr);
  Font(cr, 7);
  Text(cr, bar.x, bar.y - 4, "mV/" + unit);
  for (double v : FittingTicks(
           0, high, bar.height, [](double) { return 7.0; }, 3)) {
    const double y = bar.y + bar.height * v / high;
    cairo_move_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width + 3, y);
    cairo_stroke(cr);
    Text(cr, bar.x + bar.width + 5, y + 2.5, TickText(v));
  }
}

void DrawLargestGradients(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const std::string unit = page.units.empty() ? "unit" : page.units;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y + 206, "Largest gradients");
  Font(cr, 6.5);
  Text(cr, r.x, r.y + 215, "mV/" + unit + ", cells as row,column; x, y between them");
  double y = r.y + 226;
  const GridGeometry& g = page.geometry;
  if (page.analysis->gradients.largest.empty()) {
    Font(cr, 7.5);
    Text(cr, r.x, y, "no two neighbouring readings");
    return;
  }
  for (const CellGradient& c : page.analysis->gradients.largest) {
    const SurveyPlace a = SurveyPlaceOf(c.column_a, c.row_a);
    const SurveyPlace b = SurveyPlaceOf(c.column_b, c.row_b);
    const double x = (g.X(c.column_a) + g.X(c.column_b)) / 2;
    const double yy = (g.Y(c.row_a, page.survey_ny) + g.Y(c.row_b, page.survey_ny)) / 2;
    const std::string cells = std::to_string(a.row) + "," + std::to_string(a.column) + "\u2013" +
                              std::to_string(b.row) + "," + std::to_string(b.column);
    Font(cr, 7, true);
    Text(cr, r.x + 34, y, Number(c.value, 0), Align::kRight);
    Font(cr, 7);
    Text(cr, r.x + 40, y, Fit(cr, cells + "  " + TickText(x) + ", " + TickText(yy), r.width - 40));
    y += 8.8;
  }
}

bool RepairRingShown(const Ring& ring, const SurveyPage& page, const MapPlacement& m) {
  const GridGeometry& g = page.geometry;
  const auto [x0, x1] = std::minmax_element(ring.x.begin(), ring.x.end());
  const auto [y0, y1] = std::minmax_element(ring.y.begin(), ring.y.end());
  return (*x1 - *x0) / g.dx * m.cell_w >= kSmallestRepairRing &&
         (*y1 - *y0) / g.dy * m.cell_h >= kSmallestRepairRing;
}

void DrawRepairOutline(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  if (page.analysis == nullptr) return;
  const GridGeometry& g = page.geometry;
  // Survey units to the page: cell centres lie at the placement's centres.
  auto px = [&](double x) { return m.CentreX((x - g.x0) / g.dx); };
  auto py = [&](double y) { return m.CentreY(page.survey_ny - 1 - (y - g.y0) / g.dy); };
  auto ring = [&](const Ring& r) {
    for (std::size_t i = 0; i < r.x.size(); ++i) {
      if (i == 0) {
        cairo_move_to(cr, px(r.x[i]), py(r.y[i]));
      } else {
        cairo_line_to(cr, px(r.x[i]), py(r.y[i]));
      }
    }
    cairo_close_path(cr);
  };
  cairo_save(cr);
  cairo_new_path(cr);
  for (const ZonePolygon& p : page.analysis->repair.polygons) {
    if (!RepairRingShown(p.outer, page, m)) continue;
    ring(p.outer);
    for (const Ring& hole : p.holes) {
      if (RepairRingShown(hole, page, m)) ring(hole);
    }
  }
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  SetColour(cr, kRepair);
  cairo_set_line_width(cr, 1.1);
  static constexpr double kRepairDash[] = {6, 2, 1.5, 2};
  cairo_set_dash(cr, kRepairDash, 4, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawRepairSample(cairo_t* cr, double x, double y) {
  cairo_save(cr);
  cairo_move_to(cr, x, y - 2.5);
  cairo_line_to(cr, x + 22, y - 2.5);
  SetColour(cr, kRepair);
  cairo_set_line_width(cr, 1.1);
  static constexpr double kRepairDash[] = {6, 2, 1.5, 2};
  cairo_set_dash(cr, kRepairDash, 4, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7);
  Text(cr, x + 26, y, "repair outline");
}

}  // namespace halfcell::report::drawing

namespace halfcell::report {

using namespace drawing;

std::array<std::string, 2> drawing::InterpretationHeading(const SurveyPage& page) {
  return {
      "Classes by the thresholds " + Number(page.thresholds.positive, 0) + " mV and " +
          Number(page.thresholds.negative, 0) + " mV, " + page.thresholds_origin,
      std::string(page.fitted_together
                      ? "Populations fitted to the classified readings of every survey of "
                        "the run, each shifted to copper/copper sulfate, and shown for this "
                        "electrode"
                      : "Populations fitted to the survey's " +
                            std::to_string(page.statistics.Classified()) + " classified readings") +
          " as a mixture of two normal distributions"};
}

std::string drawing::PercentilesText(const SurveyPage& page) {
  const auto& percentiles = page.analysis->percentiles;
  std::string row;
  for (std::size_t k = 0; k < kPercentiles.size(); ++k) {
    row += (k == 0 ? "" : "    ") + std::to_string(kPercentiles[k]) +
           " %: " + (percentiles ? Number((*percentiles)[k], 0) : std::string("-"));
  }
  return row;
}

void DrawInterpretationPage(cairo_t* cr, const SurveyPage& page) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const InterpretationLayout l = InterpretationPageLayout();
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 13, true);
  Text(cr, kMargin, kMargin + 12,
       Fit(cr, page.name + ": interpretation", kPageWidth - 2 * kMargin));
  Font(cr, 8);
  const std::array<std::string, 2> heading = InterpretationHeading(page);
  Text(cr, kMargin, kMargin + 30, Fit(cr, heading[0], kPageWidth - 2 * kMargin));
  Text(cr, kMargin, kMargin + 41, Fit(cr, heading[1], kPageWidth - 2 * kMargin));
  Font(cr, 7);
  cairo_set_source_rgb(cr, 0.78, 0.12, 0.12);
  Text(cr, kMargin, kMargin + 56, "red: active population");
  cairo_set_source_rgb(cr, 0.12, 0.31, 0.78);
  Text(cr, kMargin + 100, kMargin + 56, "blue: passive population");
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, kMargin + 205, kMargin + 56,
       "grey lines: potentials 90 %, 50 % (densities cross) and 10 % likely active");

  DrawFittedProbability(cr, page, l.probability);
  DrawFittedHistogram(cr, page, l.histogram);

  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, l.fit.x, l.fit.y, "The structure's populations");
  double y = l.fit.y + 13;
  for (const std::string& line : FitLines(page)) {
    Font(cr, 7.5);
    Text(cr, l.fit.x, y, Fit(cr, line, l.fit.width));
    y += 10;
  }

  Font(cr, 9, true);
  Text(cr, l.numbers.x, l.numbers.y, "Percentiles of the classified readings (mV)");
  Font(cr, 7.5);
  y = l.numbers.y + 13;
  Text(cr, l.numbers.x, y, Fit(cr, PercentilesText(page), l.numbers.width));
  Font(cr, 6.5);
  Text(cr, l.numbers.x, y + 9, "linear between the nearest ranks");
  y += 26;
  Font(cr, 9, true);
  Text(cr, l.numbers.x, y, "Areas");
  y += 12;
  const std::array<double, 5>& areas = page.analysis->areas;
  for (std::size_t k = 0; k < areas.size(); ++k) {
    Font(cr, 7.5);
    Text(cr, l.numbers.x, y, kAreaNames[k]);
    Text(cr, l.numbers.x + l.numbers.width, y, AreaText(page, areas[k]), Align::kRight);
    y += 9.5;
  }
  // The outline's text on two lines: its area and potential, then its margin.
  const std::string repair = RepairText(page);
  const std::size_t comma = repair.find(", cells");
  Font(cr, 7.5);
  Text(cr, l.numbers.x, y + 3, Fit(cr, repair.substr(0, comma), l.numbers.width));
  if (comma != std::string::npos) {
    Text(cr, l.numbers.x + 8, y + 12.5, Fit(cr, repair.substr(comma + 2), l.numbers.width - 8));
  }

  DrawGradientMap(cr, page, l.gradient_map, l.gradient_bar);
  DrawLargestGradients(cr, page, l.gradients);
  DrawFooter(cr, page.interpretation_footer, ReportPageLayout().footer);
}

}  // namespace halfcell::report
