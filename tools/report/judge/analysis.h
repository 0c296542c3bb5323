// What a survey's readings come to beyond their classes: the populations fitted to them and
// the structure's own thresholds, the percentiles, the potential gradients, each class's area
// and the repair outline, and the layers of an export. Pure: a judged grid in, numbers and
// polygons out.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/report/judge/export.h"
#include "tools/report/judge/geometry.h"
#include "tools/report/judge/gradients.h"
#include "tools/report/judge/populations.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/judge/zones.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// The largest gradients a page lists and an export has no use for.
inline constexpr std::size_t kListedGradients = 8;

// The area keys of --json and their order everywhere: the three classes, then the readings
// in no class and the cells without one.
inline constexpr std::array<const char*, 5> kAreaKeys = {"unlikely", "uncertain", "likely",
                                                         "not_classified", "missing"};

struct SurveyAnalysis {
  PopulationFit fit;  // in the survey's electrode
  bool fitted_together = false;
  std::optional<std::array<double, 5>> percentiles;  // of the classified readings
  Gradients gradients;
  std::array<double, 5> areas{};  // square survey units, in the order of kAreaKeys
  double cell_area = 1;
  double repair_below = 0;  // mV
  double repair_margin = 0;
  Zone repair;
};

// A fit moved by `offset` mV: its means and potentials (a fit of readings shifted to another
// electrode, moved back).
PopulationFit ShiftedFit(PopulationFit fit, double offset);

// The thresholds a fit of two populations gives the classes: 10 % and 90 % active.
std::optional<Thresholds> StructureThresholds(const PopulationFit& fit);

// Every number of the analysis but the fit, which the caller made (alone or together).
// `classified` holds, cell by cell, whether its reading is in a class (a doubtful value or
// field is not, and marks nothing to repair either).
SurveyAnalysis AnalysisOf(const SurveyGrid& grid, const GridGeometry& geometry,
                          const std::vector<bool>& classified, const Statistics& statistics,
                          PopulationFit fit, double repair_below, double repair_margin);

// "unlikely 5.75 m², uncertain 1.5 m², likely 3 m², not classified 0 m², missing 1.75 m²;
// repair outline 7.75 m²", `units` printable.
std::string AreasText(const SurveyAnalysis& analysis, const std::string& units);

// Each cell's class key (kAreaKeys' index) under `thresholds`.
std::vector<int> CellClasses(const SurveyGrid& grid, const std::vector<bool>& classified,
                             Thresholds thresholds);

// The layers of an export: `contours` in the survey's cell coordinates (those of the page),
// the class zones, the repair outline and the `worst` readings, all in survey units.
ExportLayers LayersOf(const SurveyGrid& grid, const GridGeometry& geometry,
                      const std::vector<bool>& classified, Thresholds thresholds,
                      std::span<const ContourLine> contours, std::span<const PlacedReading> worst,
                      const SurveyAnalysis& analysis);

}  // namespace halfcell::report
