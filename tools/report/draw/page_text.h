// The text of a survey page: the heading (the file's name and its facts), the box of
// warnings under it, the tables of statistics, classes and most negative readings, and the
// footer. How tall the heading and the box are decides where the rest goes (LayoutOf).
#pragma once

#include <cairo.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"

namespace halfcell::report::drawing {

// Where the warnings' box starts: under the heading of `heading_lines` lines.
double WarningsTop(std::size_t heading_lines);

// The lines of the survey's facts under the title, as the heading shows them.
std::vector<std::string> HeadingLines(const SurveyPage& page);
void DrawHeading(cairo_t* cr, const SurveyPage& page);
// The warnings boxed under the heading, from `top`: as many as the box holds, the rest counted.
void DrawWarnings(cairo_t* cr, const std::vector<std::string>& warnings, double top);
// The heading's line on the readings that are in no class; empty when there are none.
std::string NotClassifiedNote(const Statistics& s);
// Which readings the statistics block is of: "without the 2 doubtful readings" and the like.
std::string StatisticsScope(const Statistics& s);
// The words and numbers of the tables, as the page prints them: the statistics (label and
// value), the classes' ranges and each class's count and share, the doubtful readings' count,
// a worst reading's mV, x, y, row and column. An HTML page shows the same texts.
inline constexpr const char* kClassesNote = "shares of the classified readings";
inline constexpr const char* kNotClassified = "not classified (doubtful)";
std::vector<std::pair<std::string, std::string>> StatisticsRows(const Statistics& s);
std::array<std::string, 3> ClassRanges(const Thresholds& t);
std::string ClassShare(const Statistics& s, std::size_t i);
std::string NotClassifiedCount(const Statistics& s);
std::array<std::string, 5> WorstRow(const SurveyPage& page, const PlacedReading& w);
// The worst readings' table is of the classified readings: a fault reading is no potential of
// the steel, and at the head of the table it would send a crew to it.
inline constexpr const char* kWorstTitle = "Most negative classified readings";
// What the table says when it has no row.
std::string WorstNone(const Statistics& s);
void DrawStatistics(cairo_t* cr, const SurveyPage& page, const Rect& r);
void DrawClasses(cairo_t* cr, const SurveyPage& page, const Rect& r);
void DrawWorst(cairo_t* cr, const SurveyPage& page, const Rect& r);
// The tool and the page's number, with their baseline at `y`.
void DrawFooter(cairo_t* cr, const PageFooter& f, double y);

}  // namespace halfcell::report::drawing
