// Potential gradients: the difference between neighbouring readings along a row or a column,
// over the distance between their centres (mV per survey unit). A corroding spot is a local
// minimum with steep gradients around it; wet concrete lowers a wide area gently. No gradient
// is taken across a missing cell. Pure: a grid in, gradients out.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/report/judge/geometry.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// One gradient between two neighbouring cells, in SurveyGrid's places (row 0 the top row).
struct CellGradient {
  double value;  // mV per survey unit, never negative
  int column_a, row_a;
  int column_b, row_b;
};

struct Gradients {
  // Each cell's steepest gradient to any of its four neighbours; missing where it has no
  // neighbour with a reading (the gradient map).
  SurveyGrid steepest;
  // The `most` largest gradients, largest first; ties in the order of the file's rows.
  std::vector<CellGradient> largest;
};

Gradients GradientsOf(const SurveyGrid& grid, const GridGeometry& geometry, std::size_t most);

}  // namespace halfcell::report
