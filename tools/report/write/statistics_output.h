// The statistics on standard output: a table for people (--stats) and a JSON array for
// scripts (--json), one entry per FILE in the order given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/report/judge/gradients.h"
#include "tools/report/judge/populations.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/judge/warnings.h"

namespace halfcell::report {

// One FILE's outcome: its statistics where it was read, its warnings, and the reason it
// failed where it did (a file can be read and still fail, as when its GeoTIFF cannot be
// written).
struct FileStatistics {
  std::string file;  // as the user named it
  bool read = false;
  int nx = 0;
  int ny = 0;
  Statistics statistics;
  // In force for this file: the run's, or its sidecar's where the command line left them.
  Electrode electrode = Electrode::kCse;
  Thresholds thresholds{};
  double spacing_x = 1, spacing_y = 1, origin_x = 0, origin_y = 0;  // of the grid's geometry
  std::string units;
  std::vector<std::string> from_sidecar;  // the settings its sidecar gave: "electrode"
  std::vector<std::string> warnings;
  std::vector<MarkedCell> marked;
  std::optional<std::string> error;
  // The analysis: populations (active first), the structure's potentials and their spread,
  // whether they class the file, the percentiles of kPercentiles, the largest gradient, the
  // areas in the order of kAreaKeys and the repair outline's.
  std::vector<Population> populations;
  std::optional<StructurePotentials> structure, structure_uncertainty;
  bool structure_in_force = false;
  std::optional<std::array<double, 5>> percentiles;
  std::optional<CellGradient> gradient;
  std::array<double, 5> areas{};
  double repair_area = 0, repair_below = 0, repair_margin = 0;
};

// `electrode` and `thresholds` are the run's, said in the table's heading; a file with its
// own says them under its line.
std::string StatisticsTable(const std::vector<FileStatistics>& files, Electrode electrode,
                            Thresholds thresholds, bool include_doubtful);

// Each entry says the electrode and thresholds in force for it.
std::string StatisticsJson(const std::vector<FileStatistics>& files);

}  // namespace halfcell::report
