// Areas of the survey as polygons in survey units: the cells of a class united into zones, and
// the repair outline (the cells more negative than a potential, each grown by a margin). A
// reading stands for a cell of spacing x by spacing y about its centre. The union is exact:
// its edges are the cells' own edges, so a zone's area is what its cells cover, and the zones
// of the classes add up to the survey's area. Pure: cells in, rings out.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/report/judge/geometry.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {

// A closed ring of vertices (the first not repeated at the end), in survey units. An outer
// ring runs counter-clockwise with y pointing up, a hole clockwise.
struct Ring {
  std::vector<double> x, y;
};

struct ZonePolygon {
  Ring outer;
  std::vector<Ring> holes;
};

struct Zone {
  std::vector<ZonePolygon> polygons;
  double area = 0;  // square survey units
};

// The survey's extent: its outer cells' squares.
struct Extent {
  double xmin, xmax, ymin, ymax;
};
Extent ExtentOf(int nx, int ny, const GridGeometry& geometry);

// The cells where `selected` is non-zero (row by row, row 0 the top row as SurveyGrid holds
// it), each a square of dx by dy about its centre grown by `margin` on every side with square
// corners, united and clipped to the survey's extent.
Zone ZoneOf(const std::vector<char>& selected, int nx, int ny, const GridGeometry& geometry,
            double margin);

// The cells of `grid` whose reading is more negative than `below` (missing cells are not).
std::vector<char> CellsBelow(const SurveyGrid& grid, double below);

// The area of a ring by the shoelace rule: positive for an outer ring, negative for a hole.
double SignedArea(const Ring& ring);

}  // namespace halfcell::report
