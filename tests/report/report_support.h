// What the report tests share: grids written in the conversion's own DSAA layout, and runs of
// the built halfcell-report with what it printed and its exit status.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace halfcell::report::test {

inline const double kMissing = std::nan("");

// Writes a DSAA grid as the conversion does: the blank value for a missing (NaN) cell, CR CR LF
// row ends, the header's ranges. `rows` are top first, as GDAL shows the grid and as the
// survey file counts them (row 1 first), so the last of them is the DSAA file's first row.
void WriteDsaaGrid(const std::filesystem::path& path, const std::vector<std::vector<double>>& rows);

// Writes a survey file as the logger stores it, one field per line ended by CR LF: `rows` in
// the survey's order (row 1 first), a missing (NaN) reading as the missing-reading marker, each
// row closed by the end-of-row marker and the survey by the end-of-survey marker.
void WriteRawSurvey(const std::filesystem::path& path,
                    const std::vector<std::vector<double>>& rows);

struct CommandResult {
  int status = -1;  // the exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Runs a shell command line in the current directory.
CommandResult RunCommand(const std::string& command);

// Runs the built halfcell-report with `arguments` (already quoted for the shell).
CommandResult RunReportTool(const std::string& arguments);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace halfcell::report::test
