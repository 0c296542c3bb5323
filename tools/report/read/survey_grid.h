// A survey's grid as GDAL reads it, its contour lines as GDAL traces them, and the GeoTIFF
// that GDAL writes of it. Everything that calls GDAL is here; the rest of the tool sees plain
// numbers. Failures throw ReportError with a reason fit for one line of standard error.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/report/read/report_error.h"

namespace halfcell::report {

// The x and y ranges of a DSAA header: the coordinates of the outer cell centres.
struct HeaderRanges {
  double xmin, xmax, ymin, ymax;
};

// Cells row by row, row 0 being the top row as GDAL shows the grid (the last row of data in
// the DSAA file, the survey's first: survey_place.h). A missing cell holds NaN.
struct SurveyGrid {
  int nx = 0;
  int ny = 0;
  std::vector<double> cells;
  std::optional<HeaderRanges> ranges = std::nullopt;  // absent where the header lacks them
  // Cells whose value was no finite single-precision reading (infinite, NaN, beyond the
  // largest single) and is therefore held as missing.
  std::size_t not_finite = 0;

  double At(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(nx) +
                 static_cast<std::size_t>(column)];
  }
  std::vector<double> Readings() const;
  std::size_t Missing() const;
};

// Opens `path` with GDAL's DSAA driver only, so that a file of any other kind is refused
// rather than read by whichever driver claims it. A cell is missing when its value, stored as
// a single, is the blank value (every spelling GDAL reads as the blank: 1.70141e+38,
// 1.70141E38, 1.7014100091878e+38), and when it is no finite single at all. A header claiming
// more than kMostCells cells is refused before any value is read.
inline constexpr int kMostSide = 4096;
inline constexpr long kMostCells = static_cast<long>(kMostSide) * kMostSide;
SurveyGrid ReadSurveyGrid(const std::string& path);

// True for a value that a DSAA grid stores as its blank.
bool IsBlankValue(double value);

// The grid in blocks of bx by by cells, one cell each: the most negative reading of the block
// (`most_negative`, so that an active spot survives) or the mean of its readings. A block is
// missing only when all its cells are. Reduced(g, 1, 1, ...) is g.
SurveyGrid Reduced(const SurveyGrid& grid, int bx, int by, bool most_negative);

// A reading with its place: column from the left and row from the top, as SurveyGrid holds it.
struct PlacedReading {
  double value;
  int column, row;
};
// The `n` most negative readings, most negative first; ties in the survey file's order. Only
// the cells that `counted` takes (column, row), where it is given.
std::vector<PlacedReading> MostNegative(const SurveyGrid& grid, std::size_t n,
                                        const std::function<bool(int, int)>& counted = {});

// A contour line in cell coordinates: x = column and y = row of the cell centres (as in
// SurveyGrid), fractional between them.
struct ContourLine {
  double level;
  std::vector<double> x, y;
};

// GDAL's contours of the grid at the given levels; missing cells are holes.
std::vector<ContourLine> TraceContours(const SurveyGrid& grid, std::span<const double> levels);

// The grid as a single-band GeoTIFF, missing cells as nodata: its bytes, for the caller to put
// in place. (x0, y0) is the centre of the first column's bottom cell, dx and dy the spacing.
std::string GeoTiffBytes(const SurveyGrid& grid, double x0, double y0, double dx, double dy);

}  // namespace halfcell::report
