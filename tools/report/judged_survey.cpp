#include "tools/report/judged_survey.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "tools/report/judge/warnings.h"
#include "tools/report/read/printable.h"
#include "tools/report/read/report_error.h"
#include "tools/report/read/say.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report {
namespace {

// The map may hold this many cells per point across before they are drawn in blocks: finer
// than that no eye sees on the page.
constexpr double kCellsPerPoint = 2;

// The facts are printable already (PrintableFacts).
std::string FactText(const std::optional<std::string>& fact) { return fact.value_or(""); }

SurveyFacts PrintableFacts(const SurveyFacts& f) {
  SurveyFacts p;
  for (auto field : {&SurveyFacts::structure, &SurveyFacts::element, &SurveyFacts::date,
                     &SurveyFacts::operator_name, &SurveyFacts::notes}) {
    if (f.*field) p.*field = Printable(*(f.*field));
  }
  return p;
}

// The run's options with the sidecar's settings where the command line left them. A setting
// that its option would refuse is an error of the survey: classing the survey on the run's
// electrode or thresholds instead would be a confident wrong result.
Options InForce(const Options& o, const Sidecar& sidecar) {
  Options in_force = o;
  for (const auto& [option, value] : sidecar.settings) {
    if (o.Given(option)) continue;
    if (auto why = ReadSetting(in_force, option, value)) {
      throw ReportError(sidecar.shown + ": \"" + option.substr(2) + "\" " + Printable(value) +
                        ": " + *why);
    }
    in_force.from_sidecar.push_back(option);
  }
  if (!in_force.from_sidecar.empty()) in_force.sidecar = sidecar.shown;
  return in_force;
}

// The marked cells as a mask of the grid's cells. A place outside the grid marks nothing: a
// survey file changed since its conversion could name one.
std::vector<bool> MarkedMask(const SurveyGrid& grid, const std::vector<MarkedCell>& marked) {
  std::vector<bool> mask(grid.cells.size(), false);
  for (const MarkedCell& m : marked) {
    const int column = GridColumnOf(m.place), row = GridRowOf(m.place);
    if (column < 0 || column >= grid.nx || row < 0 || row >= grid.ny) continue;
    mask[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.nx) +
         static_cast<std::size_t>(column)] = true;
  }
  return mask;
}

// The survey's statistics under `thresholds`. The readings of marked cells go apart: no class
// takes them, whatever their value.
Statistics StatisticsOf(const Survey& v, Thresholds thresholds) {
  const SurveyGrid& grid = v.loaded.grid;
  std::vector<double> sound, marked;
  sound.reserve(grid.cells.size());
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    const double c = grid.cells[i];
    if (std::isnan(c)) continue;
    (!v.marked_mask.empty() && v.marked_mask[i] ? marked : sound).push_back(c);
  }
  return Summarize(sound, grid.Missing(), thresholds, v.doubt, v.options.include_doubtful, marked);
}

// A survey file's marked cells, and its fields and rows for the warnings; nothing of either
// for a grid.
WarningInput MarkedShape(const std::string& file, Survey& v) {
  WarningInput in;
  if (!IsSurveyName(file)) return in;
  RawShape shape = ReadRawShape(FindAnyCase(file));
  v.marked = MarkedCells(shape);
  in.fields = std::move(shape.fields);
  in.rows = std::move(shape.rows);
  v.marked_mask = MarkedMask(v.loaded.grid, v.marked);
  return in;
}

// Readings said to be volts that reach what only millivolts reach.
std::optional<std::string> VoltsWarning(const Survey& v) {
  if (!v.options.volts || v.statistics.readings == 0 ||
      std::fmax(std::fabs(*v.statistics.minimum), std::fabs(*v.statistics.maximum)) <
          kVoltsBelow * 1000) {
    return std::nullopt;
  }
  return Printable(v.file) + ": --volts was given but readings reach " +
         std::to_string(static_cast<long>(*v.statistics.minimum)) + " mV: were they volts?";
}

// The grid with each cell that is not classified missing; empty where every cell is.
SurveyGrid ClassifiedOnly(const Survey& v) {
  const SurveyGrid& grid = v.loaded.grid;
  SurveyGrid classified;
  if (v.statistics.not_classified == 0) return classified;
  classified = grid;
  for (int row = 0; row < grid.ny; ++row) {
    for (int column = 0; column < grid.nx; ++column) {
      if (!v.Classified(column, row)) {
        classified.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.nx) +
                         static_cast<std::size_t>(column)] =
            std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
  return classified;
}

// The grids the page's maps draw: blocks of cells where the map has less than a cell's room.
void PlanDrawnGrids(Survey& v) {
  const SurveyGrid& grid = v.loaded.grid;
  const MapPlacement m = PlannedMap(v);
  const int bx = BlockFor(m.cell_w, kCellsPerPoint);
  const int by = BlockFor(m.cell_h, kCellsPerPoint);
  // Each block shows its most negative reading, so that an active spot stays on the page.
  SurveyGrid classified = ClassifiedOnly(v);
  if (bx > 1 || by > 1) {
    if (!classified.cells.empty()) v.drawn_classes = Reduced(classified, bx, by, true);
    v.drawn = Reduced(grid, bx, by, true);
    v.map_note = "each block of " + std::to_string(bx) + " x " + std::to_string(by) +
                 " cells in the colour of its most negative reading";
  } else {
    v.drawn_classes = std::move(classified);
    v.drawn = grid;
  }
}

}  // namespace

bool Survey::Classified(int column, int row) const {
  const SurveyGrid& g = loaded.grid;
  const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(g.nx) +
                        static_cast<std::size_t>(column);
  const double v = g.cells[i];
  return !std::isnan(v) && !doubt.Doubtful(v) && (marked_mask.empty() || !marked_mask[i]);
}

std::vector<double> Survey::ClassifiedReadings() const {
  const SurveyGrid& g = loaded.grid;
  std::vector<double> out;
  out.reserve(statistics.Classified());
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) {
      if (Classified(column, row)) out.push_back(g.At(column, row));
    }
  }
  return out;
}

std::vector<bool> Survey::ClassifiedCells() const {
  const SurveyGrid& g = loaded.grid;
  std::vector<bool> out;
  out.reserve(g.cells.size());
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) out.push_back(Classified(column, row));
  }
  return out;
}

// Needs the grid and the geometry already set. It places the survey's own cells, not the blocks in
// `drawn`, with dy / dx as the shape of a cell.
MapPlacement PlannedMap(const Survey& v) {
  const GridGeometry& g = v.geometry;
  return FitMap(v.loaded.grid.nx, v.loaded.grid.ny, ReportPageLayout().map_area, g.dy / g.dx);
}

Survey LoadAndJudge(const std::string& file, const Options& run, int& progress_lines) {
  Survey v;
  v.file = file;
  v.loaded = LoadSurvey(file, [&](const std::string& line) {
    Say(Printable(line));
    progress_lines += 1;
  });
  std::vector<std::string> sidecar_warnings;
  const Sidecar sidecar = ReadSidecar(v.loaded.base, sidecar_warnings);
  v.options = InForce(run, sidecar);
  const Options& o = v.options;
  SurveyGrid& grid = v.loaded.grid;
  if (o.volts) {
    for (double& c : grid.cells) c *= 1000;
  }
  const Thresholds thresholds = o.ThresholdsInForce();
  WarningInput in = MarkedShape(file, v);
  const std::vector<double> readings = grid.Readings();
  const DoubtRule doubt = DoubtRuleOf(readings, ElectrodeThresholds(o.electrode).positive + 200);
  v.doubt = doubt;
  v.statistics = StatisticsOf(v, thresholds);
  SettingSources sources;
  if (o.FromSidecar("--spacing")) sources.spacing = o.sidecar;
  if (o.FromSidecar("--origin")) sources.origin = o.sidecar;
  const GeometryChoice geometry =
      GeometryOf(grid.nx, grid.ny, grid.ranges, o.spacing, o.origin_x, o.origin_y, sources);
  v.geometry = geometry.geometry;

  in.file = Printable(file);
  in.grid = &grid;
  in.statistics = &v.statistics;
  in.doubt = doubt;
  in.geometry_note = geometry.note;
  v.warnings = SurveyWarnings(in);
  if (const std::optional<std::string> volts = VoltsWarning(v)) v.warnings.push_back(*volts);
  v.warnings.insert(v.warnings.end(), sidecar_warnings.begin(), sidecar_warnings.end());
  v.facts = PrintableFacts(Merged(sidecar.facts, o.facts));
  for (const std::string& w : v.warnings) Say("warning: " + w);
  if (o.mode == Mode::kReport) PlanDrawnGrids(v);
  return v;
}

double ElectrodeOffset(Electrode electrode) {
  return ElectrodeThresholds(electrode).positive + 200;
}

void Interpret(Survey& v, const std::optional<PopulationFit>& together) {
  Options& o = v.options;
  const SurveyGrid& grid = v.loaded.grid;
  PopulationFit fit = together ? ShiftedFit(*together, ElectrodeOffset(o.electrode))
                               : FitPopulations(v.ClassifiedReadings());
  if (o.structure_thresholds) {
    if (const std::optional<Thresholds> own = StructureThresholds(fit)) {
      o.thresholds = *own;
      o.structure_in_force = true;
      v.statistics = StatisticsOf(v, *own);
    } else {
      const std::string warning = Printable(v.file) +
                                  ": one population: no structure-specific threshold; classed "
                                  "by the thresholds of the electrode";
      Say("warning: " + warning);
      v.warnings.push_back(warning);
    }
  }
  v.analysis = AnalysisOf(grid, v.geometry, v.ClassifiedCells(), v.statistics, std::move(fit),
                          o.RepairBelow(), o.repair_margin);
  v.analysis.fitted_together = together.has_value();
}

PopulationFit FitTogether(const std::vector<const Survey*>& surveys) {
  std::vector<double> readings;
  for (const Survey* v : surveys) {
    const double offset = ElectrodeOffset(v->options.electrode);
    for (double r : v->ClassifiedReadings()) readings.push_back(r - offset);
  }
  return FitPopulations(readings);
}

std::string SidecarSettingsText(const Options& o) {
  if (o.from_sidecar.empty()) return "";
  std::string text = "from " + o.sidecar + ":";
  for (const std::string& option : o.from_sidecar) {
    text += (text.back() == ':' ? " " : ", ") + option.substr(2);
  }
  return text;
}

OverviewRow RowOf(const Survey& v) {
  OverviewRow r;
  r.name = Printable(v.file);
  r.structure = FactText(v.facts.structure);
  r.element = FactText(v.facts.element);
  r.statistics = v.statistics;
  r.warnings = v.warnings;
  r.areas = "Areas of " + r.name + ": " + AreasText(v.analysis, Printable(v.options.units));
  if (const Options& o = v.options; !o.from_sidecar.empty()) {
    const Thresholds t = o.ThresholdsInForce();
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "thresholds %g and %g mV, spacing %g x %g", t.positive,
                  t.negative, v.geometry.dx, v.geometry.dy);
    r.settings = r.name + ": electrode " + std::string(ElectrodeKey(o.electrode)) + ", " + numbers +
                 " " + Printable(o.units) + " (" + SidecarSettingsText(o) + ")";
  }
  return r;
}

}  // namespace halfcell::report
