// A survey's grid as GDAL reads it, its contour lines as GDAL traces them, and the GeoTIFF
// that GDAL writes of it. Everything that calls GDAL is here; the rest of the tool sees plain
// numbers. Failures throw GridError with a reason fit for one line of standard error.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace halfcell::report {

struct GridError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Cells row by row, row 0 being the top row as GDAL shows the grid (the last row of the
// file). A missing cell holds NaN.
struct SurveyGrid {
  int nx = 0;
  int ny = 0;
  std::vector<double> cells;

  double At(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(nx) +
                 static_cast<std::size_t>(column)];
  }
  std::vector<double> Readings() const;
  std::size_t Missing() const;
};

// Opens `path` with GDAL's DSAA driver only, so that a file of any other kind is refused
// rather than read by whichever driver claims it. Cells equal to the grid's blank value are
// missing.
SurveyGrid ReadSurveyGrid(const std::string& path);

// A contour line in cell coordinates: x = column and y = row of the cell centres (as in
// SurveyGrid), fractional between them.
struct ContourLine {
  double level;
  std::vector<double> x, y;
};

// GDAL's contours of the grid at the given levels; missing cells are holes.
std::vector<ContourLine> TraceContours(const SurveyGrid& grid, std::span<const double> levels);

// The grid as a single-band GeoTIFF with `spacing` units per cell, its first column at x = 0
// and its bottom row at y = 0, missing cells as nodata.
void WriteGeoTiff(const SurveyGrid& grid, double spacing, const std::string& path);

}  // namespace halfcell::report
