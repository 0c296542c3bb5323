// Where a grid's cells lie in survey units. A grid that halfcell writes says 0 to nx-1 and
// 0 to ny-1: reading positions, which --spacing and --origin turn into survey units. Any other
// header holds real coordinates of the outer cell centres, and those win over the options.
// Pure, so that every header is checked without a file.
#pragma once

#include <optional>
#include <string>

#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

struct GridGeometry {
  double x0 = 0, y0 = 0;  // centre of column 1 and of the bottom row (lowest y, the survey's last)
  double dx = 1, dy = 1;  // from one cell centre to the next
  bool from_header = false;
  double X(double column) const { return x0 + column * dx; }
  // `row` from the top, as SurveyGrid holds it.
  double Y(double row, int ny) const { return y0 + (ny - 1 - row) * dy; }
};

struct GeometryChoice {
  GridGeometry geometry;
  // Why an option given on the command line was not used, or why the header's ranges were
  // unusable; empty when all agrees.
  std::string note;
};

// The sidecar that set the spacing or the origin, as a note names it; empty where the
// command line set it (or nothing did).
struct SettingSources {
  std::string spacing;
  std::string origin;
};

// `spacing` and `origin` are the settings in force (absent when none was given).
GeometryChoice GeometryOf(int nx, int ny, const std::optional<HeaderRanges>& ranges,
                          std::optional<double> spacing, std::optional<double> origin_x,
                          std::optional<double> origin_y, const SettingSources& from = {});

}  // namespace halfcell::report
