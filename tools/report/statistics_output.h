// The statistics on standard output: a table for people (--stats) and a JSON array for
// scripts (--json), one entry per FILE in the order given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/report/statistics.h"

namespace halfcell::report {

// One FILE's outcome: its statistics, or the reason it failed.
struct FileStatistics {
  std::string file;  // as the user named it
  int nx = 0;
  int ny = 0;
  Statistics statistics;
  std::optional<std::string> error;
};

std::string StatisticsTable(const std::vector<FileStatistics>& files, Electrode electrode,
                            Thresholds thresholds);

std::string StatisticsJson(const std::vector<FileStatistics>& files, Electrode electrode,
                           Thresholds thresholds);

}  // namespace halfcell::report
