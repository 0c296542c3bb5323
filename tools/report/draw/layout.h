// Where everything sits on a report page, in PostScript points on an A4 sheet, and the tick
// values of its axes. Pure, so that a test can find a given cell on a rendered page.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace halfcell::report {

struct Rect {
  double x, y, width, height;  // top-left corner, y downwards
};

inline constexpr double kPageWidth = 595.0;   // A4 portrait, 210 mm
inline constexpr double kPageHeight = 842.0;  // 297 mm
inline constexpr double kMargin = 36;

struct PageLayout {
  Rect map_area;       // the space the map may take; the map itself is fitted inside
  Rect colour_bar;     // beside the map area
  Rect histogram;      // the histogram's axes box
  Rect cumulative;     // the cumulative frequency plot's axes box
  Rect statistics;     // the table of numbers
  Rect classes;        // the classes with their counts
  Rect worst;          // the most negative readings
  double orientation;  // baseline of the line on where the survey starts
  double footer;       // baseline of the footer
};

// `map_top` is where the map area starts: below the heading block and its warnings.
PageLayout ReportPageLayout(double map_top = 150);

// The map of nx by ny cells fitted into an area, each cell `aspect` times as high as it is
// wide (the grid's y spacing over its x spacing), centred.
struct MapPlacement {
  double left, top;  // page position of the map's top-left corner (the outer cell edges)
  double cell_w, cell_h;
  int nx, ny;
  // Page position of the centre of a cell, column from the left, row from the top as GDAL
  // shows the grid.
  double CentreX(double column) const { return left + (column + 0.5) * cell_w; }
  double CentreY(double row) const { return top + (row + 0.5) * cell_h; }
  double width() const { return cell_w * nx; }
  double height() const { return cell_h * ny; }
};
MapPlacement FitMap(int nx, int ny, const Rect& area, double aspect = 1);

// How many cells along a side one drawn block takes where cells of `cell_points` points would
// be more than `cells_per_point` to a point; 1 where they are not.
int BlockFor(double cell_points, double cells_per_point);

// Round tick values covering [low, high]: steps of 1, 2 or 5 times a power of ten, at most
// about `target` of them. An empty range gets the single value; a range too narrow for its
// distance from zero to hold round steps gets its two ends.
std::vector<double> NiceTicks(double low, double high, int target);

// The most round ticks of [low, high] over `length` points whose labels keep apart: each
// label takes `extent(value)` points along the axis and needs `gap` more. A range that is not
// empty keeps at least two ticks, its ends where no round ones fit; their labels may then need
// SpreadApart.
std::vector<double> FittingTicks(double low, double high, double length,
                                 const std::function<double(double)>& extent, double gap);

// Label positions along an axis, ascending, moved apart to at least `least` from each other
// about the same middle.
std::vector<double> SpreadApart(std::vector<double> positions, double least);

// The contour levels: every multiple of `interval` within [low, high], at most `most` of them
// from the low end, and the thresholds.
std::vector<double> ContourLevels(double low, double high, double interval,
                                  const std::vector<double>& thresholds, std::size_t most = 1000);

}  // namespace halfcell::report
