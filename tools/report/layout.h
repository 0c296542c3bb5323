// Where everything sits on a report page, in PostScript points on an A4 sheet, and the tick
// values of its axes. Pure, so that a test can find a given cell on a rendered page.
#pragma once

#include <vector>

namespace halfcell::report {

struct Rect {
  double x, y, width, height;  // top-left corner, y downwards
};

inline constexpr double kPageWidth = 595.0;   // A4 portrait, 210 mm
inline constexpr double kPageHeight = 842.0;  // 297 mm

struct PageLayout {
  Rect header;      // file name and the survey's facts
  Rect map_area;    // the space the map may take; the map itself is fitted inside
  Rect colour_bar;  // beside the map area
  Rect cumulative;  // the cumulative frequency plot's axes box
  Rect statistics;  // the table of numbers and classes
};

PageLayout ReportPageLayout();

// The map of nx by ny cells fitted into an area with square cells, centred.
struct MapPlacement {
  double left, top;  // page position of the map's top-left corner (the outer cell edges)
  double cell;       // side of one cell in points
  int nx, ny;
  // Page position of the centre of a cell, column from the left, row from the top as GDAL
  // shows the grid.
  double CentreX(double column) const { return left + (column + 0.5) * cell; }
  double CentreY(double row) const { return top + (row + 0.5) * cell; }
};
MapPlacement FitMap(int nx, int ny, const Rect& area);

// Round tick values covering [low, high]: steps of 1, 2 or 5 times a power of ten, at most
// about `target` of them. An empty range gets the single value.
std::vector<double> NiceTicks(double low, double high, int target);

// The contour levels: every multiple of `interval` within [low, high], and the thresholds.
std::vector<double> ContourLevels(double low, double high, double interval,
                                  const std::vector<double>& thresholds);

}  // namespace halfcell::report
