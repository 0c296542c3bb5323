// The program-wide records of a conversion: the survey's tokens, the counters of the first
// pass and the grid that the work file is read back into. Each conversion sets them afresh;
// a grid beyond 16384 cells is refused with error 9 when it is allocated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halfcell {

inline constexpr std::string_view kEndOfRowToken = "-57328";
inline constexpr std::string_view kMissingReadingToken = "-57296";
inline constexpr std::string_view kEndOfSurveyToken = "-57312";
// How a blank cell is written in the work file; read back it is exactly BlankValue.
inline constexpr std::string_view kBlankText = "1.70141e+038";
float BlankValue();

// Every token of the survey being converted, in file order. It grows as far as the survey
// needs; only the grid has a limit.
extern std::vector<std::string> TokenTable;

// Single precision, like every number of the program; they only ever hold whole numbers
// (apart from the value range).
struct ConversionCounters {
  float row_length = 0;
  float nx = 0;
  float ny = 0;
  float minimum = 10000;
  float maximum = -10000;
  float written = 0;
};
extern ConversionCounters Counters;

// Cells (x, y) for x = 0..nx and y = 0..ny; row 0 and column 0 exist but are never used.
struct GridRecord {
  int nx = 0;
  int ny = 0;
  std::vector<float> cells;
  float& At(int x, int y) { return cells[static_cast<std::size_t>(y) * (nx + 1) + x]; }
};
extern GridRecord Grid;

inline constexpr double kGridCellLimit = 16384;
// Raises 9 when (nx + 1) * (ny + 1) exceeds the cell limit or a bound is negative.
void AllocateGrid(float nx, float ny);

}  // namespace halfcell
