// The one rule for naming a cell to a reader: by the survey file's row and column. Row 1 is the
// first row of readings in the .raw; halfcell writes it as the grid's top row (highest y), the
// last row of data in the DSAA file, so that GDAL's row 0 is the survey's row 1. A DSAA grid
// from other software is counted the same way: row 1 is its highest-y row. Column c is the c-th
// reading position of its row, missing readings counted, which is the grid's c-th column from
// the left (lowest x). Every table, warning, marker, legend and attribute that names a row or a
// column goes through here, so that they all name the same cell.
#pragma once

#include <string>

namespace halfcell::report {

// A cell as the survey file counts it, both from 1.
struct SurveyPlace {
  int row = 1;
  int column = 1;
  friend bool operator==(const SurveyPlace&, const SurveyPlace&) = default;
};

// `grid_column` from the left and `grid_row` from the top, from 0, as SurveyGrid holds them.
constexpr SurveyPlace SurveyPlaceOf(int grid_column, int grid_row) {
  return {grid_row + 1, grid_column + 1};
}

// The way back, for the grid's row and column of a survey place.
constexpr int GridRowOf(const SurveyPlace& p) { return p.row - 1; }
constexpr int GridColumnOf(const SurveyPlace& p) { return p.column - 1; }

// "row 3, column 7".
inline std::string PlaceText(const SurveyPlace& p) {
  return "row " + std::to_string(p.row) + ", column " + std::to_string(p.column);
}

}  // namespace halfcell::report
