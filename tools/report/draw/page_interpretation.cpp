/*
 * Builds one cairo page from a SurveyPage: the texts are composed here as plain strings, and the
 * plots and maps are drawn by functions declared in the header. DrawInterpretationPage takes one
 * fixed layout, paints the title first because that step also clears the page, then hands each
 * element its own rectangle. Text functions such as FitLines and RepairText do no drawing, so the
 * drawing blocks only measure, shorten and place what they return. Page.analysis is dereferenced
 * without a check, so a page drawn here needs one.
 */
#include "tools/report/draw/page_interpretation.h"

#include <algorithm>
#include <cmath>

#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_text.h"

namespace halfcell::report::drawing {

// Positions are in page points. The boxes start 40 in from the margin to leave room for axis
// labels on their left. The gradient bar is 180 high while the gradients block beside it is 300,
// and DrawLargestGradients starts its list 206 down so that it stays below the bar and its labels.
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
  // Whole areas get no decimals and smaller ones get more, so that small patches keep their
  // digits: 12 gives 0 decimals, 123.45 gives 1, 1.88 gives 2 and 0.125 gives 3.
  const int decimals = area == std::floor(area) ? 0 : area >= 100 ? 1 : area >= 1 ? 2 : 3;
  return Number(area, decimals) + (unit.empty() ? " square units" : unit);
}

std::string RepairText(const SurveyPage& page) {
  const SurveyAnalysis& a = *page.analysis;
  const std::string unit = page.units.empty() ? "" : " " + page.units;
  const std::string where = "more negative than " + Number(a.repair_below, 0) +
                            " mV, cells grown by " + TickText(a.repair_margin) + unit;
  // With no polygons the margin means nothing, so the text is cut at its first comma and ends
  // after the potential, as in "no reading more negative than -350 mV".
  if (a.repair.polygons.empty())
    return "Repair outline: no reading " + where.substr(0, where.find(','));
  // DrawNumbersBlock splits this string at ", cells", so a change to that wording must be made in
  // both places.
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
  // Without potentials only the first population is read. With them two are read below, the active
  // one first, so a fit that carries potentials must hold at least two populations in that order.
  if (!fit.potentials) {
    lines.push_back("one population: no structure-specific threshold");
    lines.push_back(population("mean ", fit.populations[0]));
    if (!fit.why_one.empty()) lines.push_back("(" + fit.why_one + ")");
    return lines;
  }
  lines.push_back(population("Active: mean ", fit.populations[0]));
  lines.push_back(population("Passive: mean ", fit.populations[1]));
  const StructurePotentials& p = *fit.potentials;
  // The zeros standing in for a missing uncertainty are never printed, because the lambda below
  // tests fit.uncertainty before it uses the spread.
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
  // A survey without percentiles still gets its row, with "-" for each value, so the block keeps
  // its shape.
  for (std::size_t k = 0; k < kPercentiles.size(); ++k) {
    row += (k == 0 ? "" : "    ") + std::to_string(kPercentiles[k]) +
           " %: " + (percentiles ? Number((*percentiles)[k], 0) : std::string("-"));
  }
  return row;
}

namespace {

void DrawInterpretationTitle(cairo_t* cr, const SurveyPage& page) {
  // The white paint covers the whole surface within the clip, so this function has to run before
  // anything else is drawn on the page.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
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
}

void DrawFitBlock(cairo_t* cr, const SurveyPage& page, const Rect& fit) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, fit.x, fit.y, "The structure's populations");
  double y = fit.y + 13;
  // The longest result is six lines, whose last baseline falls 13 + 5 * 10 = 63 points below the
  // heading, within the block's height of 110.
  for (const std::string& line : FitLines(page)) {
    Font(cr, 7.5);
    Text(cr, fit.x, y, Fit(cr, line, fit.width));
    y += 10;
  }
}

// The percentiles, the areas and the repair outline's text.
void DrawNumbersBlock(cairo_t* cr, const SurveyPage& page, const Rect& numbers) {
  // No colour is set in this block, so it draws in whatever source colour is current.
  // DrawInterpretationPage calls it right after DrawFitBlock, which sets black.
  Font(cr, 9, true);
  Text(cr, numbers.x, numbers.y, "Percentiles of the classified readings (mV)");
  Font(cr, 7.5);
  double y = numbers.y + 13;
  Text(cr, numbers.x, y, Fit(cr, PercentilesText(page), numbers.width));
  Font(cr, 6.5);
  Text(cr, numbers.x, y + 9, "linear between the nearest ranks");
  y += 26;
  Font(cr, 9, true);
  Text(cr, numbers.x, y, "Areas");
  y += 12;
  const std::array<double, 5>& areas = page.analysis->areas;
  // Names and values are paired by index alone, so kAreaNames must keep the order and the length
  // of the areas array.
  for (std::size_t k = 0; k < areas.size(); ++k) {
    Font(cr, 7.5);
    Text(cr, numbers.x, y, kAreaNames[k]);
    Text(cr, numbers.x + numbers.width, y, AreaText(page, areas[k]), Align::kRight);
    y += 9.5;
  }
  // The outline's text on two lines: its area and potential, then its margin.
  const std::string repair = RepairText(page);
  // The text for an empty outline has no ", cells", so find returns npos: substr then yields the
  // whole string and the second line is skipped.
  const std::size_t comma = repair.find(", cells");
  Font(cr, 7.5);
  Text(cr, numbers.x, y + 3, Fit(cr, repair.substr(0, comma), numbers.width));
  if (comma != std::string::npos) {
    Text(cr, numbers.x + 8, y + 12.5, Fit(cr, repair.substr(comma + 2), numbers.width - 8));
  }
}

}  // namespace

void DrawInterpretationPage(cairo_t* cr, const SurveyPage& page) {
  const InterpretationLayout l = InterpretationPageLayout();
  DrawInterpretationTitle(cr, page);
  DrawFittedProbability(cr, page, l.probability);
  DrawFittedHistogram(cr, page, l.histogram);
  DrawFitBlock(cr, page, l.fit);
  DrawNumbersBlock(cr, page, l.numbers);
  DrawGradientMap(cr, page, l.gradient_map, l.gradient_bar);
  DrawLargestGradients(cr, page, l.gradients);
  DrawFooter(cr, page.interpretation_footer, ReportPageLayout().footer);
}

}  // namespace halfcell::report
