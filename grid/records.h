// The program-wide records of a conversion: the survey's tokens, the counters of the first
// pass, the grid that the work file is read back into and the convert-only flag. Each
// conversion sets them afresh; a grid beyond 16384 cells is refused with error 9, as soon as
// the first pass has its size. They are the conversion's part of the run state: the core is
// linked without the rest of the program (the report tool), so its part is its own, reached
// through Conversion() and put back as at program start by the run's one reset
// (ResetRunState in reception/run_state.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/token_table.h"
#include "grid/tokens.h"
#include "platform/memory_block.h"

namespace halfcell {

// How a blank cell is written in the work file; read back it is exactly BlankValue, the single
// nearest to 1.70141E+38.
inline constexpr std::string_view kBlankText = "1.70141e+038";
inline float BlankValue() { return std::bit_cast<float>(0x7EFFFFEEu); }

// Single precision, like every number of the program; they only ever hold whole numbers
// (apart from the value range).
struct ConversionCounters {
  float row_length = 0;
  float nx = 0;
  float ny = 0;
  float minimum = 10000;
  float maximum = -10000;
  float written = 0;
  // Readings among the survey's tokens (not the missing ones), for a caller's summary: the
  // token table is given back before the conversion ends.
  float readings = 0;
};

// Cells (x, y) for x = 0..nx and y = 0..ny; row 0 and column 0 exist but are never used.
struct GridRecord {
  int nx = 0;
  int ny = 0;
  std::vector<float> cells;
  float& At(int x, int y) { return cells[static_cast<std::size_t>(y) * (nx + 1) + x]; }
};

// The rooms one reading of a survey passes its bytes through, kept from one conversion to the
// next: mapping them afresh for every survey of a split cost more than reading a short survey.
// A reading begins in the first room, or in the large one where an earlier survey needed it;
// once it needs the large room the first is given back, so a set never holds more than the
// large room, as when each conversion made its own.
struct SurveyRoomSet {
  platform::MemoryBlock first;
  platform::MemoryBlock large;
};

struct ConversionRecords {
  // The tokens of the survey being converted that the work file needs, in file order (an
  // end-of-survey token writes nothing and is not kept). It holds no more than a grid within
  // the cell limit can have; a survey with more is refused, only counted to its end.
  TokenStore TokenTable;
  ConversionCounters Counters;
  GridRecord Grid;
  // One set for the first pass and one for the survey's second reading, which is open at the
  // same time.
  SurveyRoomSet PassRooms;
  SurveyRoomSet AgainRooms;
  // 1 while option 2 converts an existing file: halfcell's ConvertSurvey then ends the program.
  int ConvertOnlyFlag = 0;
};

// The run's conversion records; the one instance lives in grid/records.cpp.
ConversionRecords& Conversion();

// The most cells a grid may have (see GridFits in grid/grid_files.h).
inline constexpr double kGridCellLimit = 16384;

}  // namespace halfcell
