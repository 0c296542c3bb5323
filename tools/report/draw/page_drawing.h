// The pen every part of a report page draws with: numbers as the page writes them, text set,
// fitted and shortened in Cairo's toy font, and the line styles that the map, the colour bar
// and the plots share, so that a threshold looks the same wherever it is drawn. These draw on
// whatever the caller's context holds and fail only as Cairo does, into the context's status.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/layout.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report::drawing {

inline constexpr double kDash[] = {5, 3};

// A number with `decimals` decimals; never "-0".
std::string Number(double value, int decimals = 1);
// Ticks drop their decimals where they have none.
std::string TickText(double value);
std::string OptionalNumber(const std::optional<double>& value);
// The parts that are not empty, with `between` between them.
std::string Joined(const std::vector<std::string>& parts, const char* between);

void SetColour(cairo_t* cr, Rgb c);
void Font(cairo_t* cr, double size, bool bold = false);
double Width(cairo_t* cr, const std::string& text);

enum class Align { kLeft, kCentre, kRight };

// Text with its baseline at y; `align` places it around x.
void Text(cairo_t* cr, double x, double y, const std::string& text, Align align = Align::kLeft);
// Cuts a text of UTF-8 to `width` points, ending it with an ellipsis.
std::string Fit(cairo_t* cr, const std::string& text, double width);
// A path shortened in the middle, "\u2026/bridge/File_3.grd": the file's own name always shows.
std::string ShortPath(cairo_t* cr, const std::string& path, double width);

enum class LineKind { kContour, kPositive, kNegative };

LineKind KindOf(double level, const Thresholds& t);
// Strokes the current path in the style of `kind`; `cased` puts a threshold's line on white.
void StrokeStyled(cairo_t* cr, LineKind kind, bool cased = true);
// Fills the current path with the hatching of a missing cell.
void FillHatched(cairo_t* cr);
// Each run of missing (NaN) cells of `g`, row by row from the top and left to right: columns
// `start` to `end` - 1 of `row`. The hatching of a map, on a page and in HTML, covers these.
void ForEachMissingRun(const SurveyGrid& g,
                       const std::function<void(int row, int start, int end)>& run);

// The cells of `g` as an image, a pixel each in the colour that `colour` gives its value (NaN
// for a missing cell); the caller destroys it.
cairo_surface_t* CellImage(const SurveyGrid& g, const std::function<Rgb(double)>& colour);
// The cells of `g` drawn over the map that `m` places, each exact, and the image destroyed.
void DrawCellImage(cairo_t* cr, const SurveyGrid& g, const MapPlacement& m,
                   const std::function<Rgb(double)>& colour);

}  // namespace halfcell::report::drawing
