/*
 * Turns a judged grid into areas, percentiles, gradients and a repair outline, and those into
 * export layers. The cell vectors run parallel to grid.cells, so one index k means the same cell
 * in the grid, the classified flags and the class keys. AnalysisOf comes first, since LayersOf and
 * AreasText read its result. Class keys and areas share the order of kAreaKeys, which ties the
 * functions together.
 */
#include "tools/report/judge/analysis.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/report/read/survey_place.h"

namespace halfcell::report {

PopulationFit ShiftedFit(PopulationFit fit, double offset) {
  for (Population& p : fit.populations) p.mean += offset;
  if (fit.potentials) {
    fit.potentials->equal += offset;
    fit.potentials->active_90 += offset;
    fit.potentials->active_10 += offset;
  }
  return fit;
}

std::optional<Thresholds> StructureThresholds(const PopulationFit& fit) {
  if (!fit.potentials) return std::nullopt;
  // The potential at 10 % active goes first and the one at 90 % second; swapped, they would
  // exchange the limits of the classes.
  return Thresholds{fit.potentials->active_10, fit.potentials->active_90};
}

std::string AreasText(const SurveyAnalysis& analysis, const std::string& units) {
  const std::string unit = units.empty() ? " square units" : " " + units + "\u00b2";
  // Parallel to the areas: a key added to or moved in kAreaKeys needs the same change here.
  const char* names[] = {"unlikely", "uncertain", "likely", "not classified", "missing"};
  std::string text;
  char number[48];
  for (std::size_t k = 0; k < analysis.areas.size(); ++k) {
    // Four significant digits, so 12.3456 prints as 12.35.
    std::snprintf(number, sizeof number, "%.4g", analysis.areas[k]);
    text += (k == 0 ? "" : ", ") + std::string(names[k]) + " " + number + unit;
  }
  std::snprintf(number, sizeof number, "%.4g", analysis.repair.area);
  return text + "; repair outline " + number + unit;
}

std::vector<int> CellClasses(const SurveyGrid& grid, const std::vector<bool>& classified,
                             Thresholds thresholds) {
  std::vector<int> classes(grid.cells.size());
  for (std::size_t k = 0; k < grid.cells.size(); ++k) {
    const double c = grid.cells[k];
    // Tested before the flag, so that an empty cell counts as missing and not as unclassified.
    if (std::isnan(c)) {
      classes[k] = 4;
    } else if (!classified[k]) {
      classes[k] = 3;
    } else {
      // The cast relies on the enumerators being numbered 0 to 2 in the order of kAreaKeys.
      classes[k] = static_cast<int>(ClassOf(c, thresholds));
    }
  }
  return classes;
}

SurveyAnalysis AnalysisOf(const SurveyGrid& grid, const GridGeometry& geometry,
                          const std::vector<bool>& classified, const Statistics& statistics,
                          PopulationFit fit, double repair_below, double repair_margin) {
  SurveyAnalysis a;
  a.fit = std::move(fit);
  std::vector<double> readings;
  for (std::size_t k = 0; k < grid.cells.size(); ++k) {
    // There is no NaN test here, so the caller must leave the flag of a missing cell false.
    if (classified[k]) readings.push_back(grid.cells[k]);
  }
  a.percentiles = PercentilesOf(std::move(readings));
  // Between classified readings only: a fault reading of 1e20 mV would otherwise be the
  // survey's steepest gradient, and a doubtful cell no corroding spot.
  SurveyGrid sound = grid;
  // NaN makes a doubtful cell look missing; the change is made in a copy, so the caller's grid
  // keeps its readings.
  for (std::size_t k = 0; k < sound.cells.size(); ++k) {
    if (!classified[k]) sound.cells[k] = std::numeric_limits<double>::quiet_NaN();
  }
  a.gradients = GradientsOf(sound, geometry, kListedGradients);
  // The absolute value keeps the area positive when one axis runs backwards: dx 0.5 and dy -0.5
  // give 0.25, and six such cells 1.5.
  a.cell_area = std::abs(geometry.dx * geometry.dy);
  for (std::size_t k = 0; k < 3; ++k) {
    a.areas[k] = static_cast<double>(statistics.counts[k]) * a.cell_area;
  }
  a.areas[3] = static_cast<double>(statistics.not_classified) * a.cell_area;
  a.areas[4] = static_cast<double>(statistics.missing) * a.cell_area;
  a.repair_below = repair_below;
  a.repair_margin = repair_margin;
  // A doubtful reading is no potential of the steel, so it marks nothing to break out.
  std::vector<char> selected(grid.cells.size(), 0);
  for (std::size_t k = 0; k < grid.cells.size(); ++k) {
    // The limit itself is not selected: with repair_below at -350, a reading of -351 is marked and
    // one of -350 is not.
    selected[k] = classified[k] && grid.cells[k] < repair_below ? 1 : 0;
  }
  a.repair = ZoneOf(selected, grid.nx, grid.ny, geometry, repair_margin);
  return a;
}

ExportLayers LayersOf(const SurveyGrid& grid, const GridGeometry& geometry,
                      const std::vector<bool>& classified, Thresholds thresholds,
                      std::span<const ContourLine> contours, std::span<const PlacedReading> worst,
                      const SurveyAnalysis& analysis) {
  ExportLayers layers;
  for (const ContourLine& line : contours) {
    ExportLine out{line.level, {}, {}};
    out.x.reserve(line.x.size());
    out.y.reserve(line.y.size());
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      // Contour points are in cell coordinates and become survey units here; Y also needs the
      // number of rows.
      out.x.push_back(geometry.X(line.x[i]));
      out.y.push_back(geometry.Y(line.y[i], grid.ny));
    }
    layers.contours.push_back(std::move(out));
  }
  const std::vector<int> classes = CellClasses(grid, classified, thresholds);
  // Stops before key 4, so missing cells get no zone.
  for (int key = 0; key < 4; ++key) {
    std::vector<char> selected(classes.size());
    std::size_t count = 0;
    for (std::size_t k = 0; k < classes.size(); ++k) {
      selected[k] = classes[k] == key ? 1 : 0;
      count += selected[k];
    }
    // A class without cells adds no layer, so a layer is to be found by its key and not by its
    // position.
    if (count == 0) continue;
    layers.classes.emplace_back(kAreaKeys[static_cast<std::size_t>(key)],
                                ZoneOf(selected, grid.nx, grid.ny, geometry, 0));
  }
  // With no polygons the layer's repair stays as constructed, while the limit and margin are still
  // passed on.
  if (!analysis.repair.polygons.empty()) layers.repair = analysis.repair;
  layers.repair_below = analysis.repair_below;
  layers.repair_margin = analysis.repair_margin;
  for (const PlacedReading& w : worst) {
    const SurveyPlace place = SurveyPlaceOf(w.column, w.row);
    layers.worst.push_back(
        {w.value, place.row, place.column, geometry.X(w.column), geometry.Y(w.row, grid.ny)});
  }
  return layers;
}

}  // namespace halfcell::report
