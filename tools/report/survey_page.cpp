#include "tools/report/survey_page.h"

#include <vector>

#include "tools/report/draw/contour_plan.h"
#include "tools/report/read/printable.h"

namespace halfcell::report {
namespace {

constexpr std::size_t kMostCurvePoints = 4000;

// More steps than the plot has points: every k-th is as much as can be seen.
std::vector<CumulativePoint> Thinned(std::vector<CumulativePoint> cumulative) {
  if (cumulative.size() <= kMostCurvePoints) return cumulative;
  const std::size_t k = cumulative.size() / kMostCurvePoints + 1;
  std::vector<CumulativePoint> thinned;
  for (std::size_t i = 0; i < cumulative.size(); i += k) thinned.push_back(cumulative[i]);
  if (!(thinned.back().percent == 100)) thinned.push_back(cumulative.back());
  return thinned;
}

}  // namespace

bool HasInterpretation(const Survey& v) {
  return v.statistics.Classified() >= kFewestForInterpretation;
}

std::string ThresholdsOrigin(const Options& o) {
  const std::string electrode(ElectrodeLabel(o.electrode));
  if (o.structure_in_force) {
    // The potentials of 10 % and 90 % active probability; the classes' note says which.
    return o.together ? "from all surveys' populations" : "from its populations";
  }
  if (o.thresholds) {
    // The page's line names the electrode before; the overview's names it here.
    if (o.FromSidecar("--thresholds")) return "set in " + o.sidecar;
    return "set with --thresholds (electrode " + electrode + ")";
  }
  return "for " + electrode;
}

std::string OverviewThresholdsText(const Options& o) {
  const Thresholds t = o.ThresholdsInForce();
  const std::string numbers = std::to_string(static_cast<int>(t.positive)) + " mV and " +
                              std::to_string(static_cast<int>(t.negative)) + " mV, " +
                              ThresholdsOrigin(o);
  const std::string electrode = "Electrode: " + std::string(ElectrodeLabel(o.electrode));
  if (o.structure_thresholds) {
    return electrode + "    Thresholds of each survey's populations (10 % and 90 % active), " +
           "or where one population: " + numbers;
  }
  return electrode + "    Thresholds " + numbers;
}

ColourScale ScaleOf(const Options& o, const Statistics& s) {
  if (o.auto_scale) return ColourScale::Stretched(s.minimum, s.maximum);
  const auto [low, high] = o.ScaleInForce();
  return ColourScale(low, high);
}

SurveyPage MakePage(const Survey& v, const Options& o, const PageFooter& footer) {
  const SurveyGrid& grid = v.loaded.grid;
  SurveyPage page;
  page.name = Printable(v.file);
  page.file_date = DateText(v.loaded.date);
  page.facts = v.facts;
  // The run's options but for what the survey's sidecar set for it alone.
  const Options& in_force = v.options;
  page.electrode = ElectrodeLabel(in_force.electrode);
  page.settings_note = SidecarSettingsText(in_force);
  page.grid = &v.drawn;
  page.class_cells = v.drawn_classes.cells;
  page.survey_nx = grid.nx;
  page.survey_ny = grid.ny;
  page.geometry = v.geometry;
  page.statistics = v.statistics;
  if (!o.auto_scale) {
    // Of every reading: the colour bar speaks of the map, which shows them all.
    const ColourScale scale = ScaleOf(in_force, v.statistics);
    for (double r : grid.cells) {
      page.beyond_low += r < scale.low() ? 1 : 0;
      page.beyond_high += r > scale.high() ? 1 : 0;
    }
  }
  // The plots and the worst readings are of the classified readings alone: a fault of -1200 mV
  // in a bar coloured as a class, or at the head of the worst readings, would be a class given
  // after all.
  std::vector<double> readings = v.ClassifiedReadings();
  page.histogram = HistogramOf(readings, o.interval, 60, in_force.ThresholdsInForce());
  page.cumulative = Thinned(CumulativeFrequency(std::move(readings)));
  page.analysis = &v.analysis;
  page.fitted_together = v.analysis.fitted_together;
  page.structure_in_force = in_force.structure_in_force;
  page.interpretation = HasInterpretation(v);
  page.worst =
      MostNegative(grid, 10, [&](int column, int row) { return v.Classified(column, row); });
  const PageSettings settings = PageSettingsOf(in_force);
  page.interval = settings.interval;
  page.thresholds = settings.thresholds;
  page.thresholds_origin = ThresholdsOrigin(in_force);
  page.units = Printable(in_force.units);
  page.scale = ScaleOf(in_force, v.statistics);
  page.auto_scale = settings.auto_scale;
  page.colours = settings.colours;
  page.probability = settings.probability;
  page.warnings = v.warnings;
  page.map_note = v.map_note;
  page.footer = footer;
  PlanContours(page, grid, PlannedMap(v), settings);
  return page;
}

}  // namespace halfcell::report
