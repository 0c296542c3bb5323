/*
 * Draws the text around the map and works out how far down the page the heading and warnings
 * reach. HeadingLines turns the survey into lines of facts, and both DrawHeading and
 * HeadingLineCount go through it, so the count that LayoutOf receives can match what is drawn.
 * From that count WarningsTop finds the top of the warning box, and LayoutOf adds the box's height
 * before it asks ReportPageLayout for the rest. Each drawing function sets its own colour and
 * font, so none depends on which ran before it. Positions are page points with y growing
 * downwards, and a text's y is its baseline.
 */
#include "tools/report/page_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/report/page_drawing.h"

namespace halfcell::report {
namespace drawing {
namespace {

std::string CountText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " reading" : " readings");
}

constexpr std::size_t kMostWarningLines = 5;
constexpr double kWarningLine = 10;

// DrawWarnings sizes its box by this and LayoutOf reserves room by it, so the two must keep
// sharing it: 3 warnings take 3 lines, 8 take 5.
std::size_t WarningLines(std::size_t warnings) { return std::min(warnings, kMostWarningLines); }

constexpr double kFactLine = 11;
// Baseline of the first fact line. DrawHeading and WarningsTop both count from here in steps of
// kFactLine, so the warning box follows the heading when either changes.
constexpr double kFactsTop = kMargin + 28;

// The lines of the survey's facts under the title.
std::vector<std::string> HeadingLines(const SurveyPage& page) {
  const Statistics& s = page.statistics;
  std::vector<std::string> lines;
  // An empty text adds no line at all, so it leaves no gap in the heading and is not counted in
  // the layout.
  auto line = [&](const std::string& text) {
    if (!text.empty()) lines.push_back(text);
  };
  const SurveyFacts& f = page.facts;
  line(Joined(
      {f.structure ? "Structure: " + *f.structure : "", f.element ? "Element: " + *f.element : ""},
      "    "));
  const std::string date =
      f.date ? "Survey date: " + *f.date + "    File's date: " + page.file_date
             : "Survey date: survey date not given    File's date: " + page.file_date;
  line(Joined({date, f.operator_name ? "Operator: " + *f.operator_name : ""}, "    "));
  line("Electrode: " + page.electrode + "    Thresholds " + Number(page.thresholds.positive, 0) +
       " mV and " + Number(page.thresholds.negative, 0) + " mV, " + page.thresholds_origin);
  const GridGeometry& g = page.geometry;
  const std::string unit = page.units.empty() ? "" : " " + page.units;
  const std::string spacing =
      g.dx == g.dy ? TickText(g.dx) + unit : TickText(g.dx) + " x " + TickText(g.dy) + unit;
  line("Grid " + std::to_string(page.survey_nx) + " x " + std::to_string(page.survey_ny) +
       " cells, spacing " + spacing + (g.from_header ? " (from the grid's header)" : "") +
       "    Readings " + std::to_string(s.readings) + "    Missing cells " +
       std::to_string(s.missing));
  if (f.notes) line("Notes: " + *f.notes);
  // The reason for having no contours takes the place of the interval; contour_thinned, further
  // down, gets a line of its own in addition.
  const std::string contours = page.contour_note.empty()
                                   ? "Contours every " + TickText(page.interval) + " mV"
                                   : "No contours: " + page.contour_note;
  line("Colours: " + ScaleText(page) + "    " + contours);
  if (!page.map_note.empty()) line("Map: " + page.map_note);
  if (!page.contour_thinned.empty()) line("Contours: " + page.contour_thinned);
  if (!page.marks_note.empty()) line("Marks: " + page.marks_note);
  return lines;
}

}  // namespace

void DrawStatistics(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Statistics (mV)");
  Font(cr, 8);
  const std::pair<const char*, std::string> rows[] = {
      {"Readings", std::to_string(s.readings)},
      {"Missing cells", std::to_string(s.missing)},
      {"Minimum", OptionalNumber(s.minimum)},
      {"Maximum", OptionalNumber(s.maximum)},
      {"Mean", OptionalNumber(s.mean)},
      {"Median", OptionalNumber(s.median)},
      {"Standard deviation", OptionalNumber(s.std_dev)},
  };
  // Seven rows put the last baseline at r.y + 14 + 6 * 10.5 = r.y + 77. The height of r is not
  // consulted.
  double y = r.y + 14;
  for (const auto& [label, value] : rows) {
    Text(cr, r.x, y, label);
    Text(cr, r.x + r.width, y, value, Align::kRight);
    y += 10.5;
  }
}

void DrawClasses(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Classes");
  const Thresholds& t = page.thresholds;
  // In the order of kClasses, s.counts and s.shares: the loop below reads all four with one index,
  // so a class added or moved in one must change in the others.
  const std::string ranges[] = {
      "more positive than " + Number(t.positive, 0) + " mV",
      Number(t.positive, 0) + " to " + Number(t.negative, 0) + " mV",
      "more negative than " + Number(t.negative, 0) + " mV",
  };
  double y = r.y + 14;
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    if (page.colours == ColourMode::kClasses) {
      SetColour(cr, ClassColour(kClasses[i]));
      cairo_rectangle(cr, r.x, y - 7, 7, 7);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    // The 7 point colour square plus a gap of 3. Without class colours there is no square, and the
    // text starts at the edge.
    const double indent = page.colours == ColourMode::kClasses ? 10 : 0;
    Font(cr, 8, true);
    Text(cr, r.x + indent, y, ranges[i]);
    // Measured while the bold font is still set; after the next Font call the width would be that
    // of the regular face.
    const double range_width = Width(cr, ranges[i]);
    Font(cr, 8);
    const std::string share =
        s.shares ? CountText(s.counts[i]) + ", " + ShareText((*s.shares)[i], s.counts[i]) : "n/a";
    const double share_width = Width(cr, share);
    const std::string meaning(ClassMeaning(kClasses[i]));
    // The share stays beside the range if at least 6 points remain between them. With r.width 150,
    // indent 10 and a range 90 wide, a share of 44 just fits and one of 45 goes below.
    if (indent + range_width + 6 + share_width <= r.width) {
      Text(cr, r.x + r.width, y, share, Align::kRight);
      Font(cr, 7);
      Text(cr, r.x + indent + 6, y + 9, meaning);
    } else {
      // A count of many digits goes under the range, beside a shortened meaning.
      Font(cr, 7.5);
      Text(cr, r.x + r.width, y + 9, share, Align::kRight);
      // The share is measured again because its font is now 7.5, and before the switch to 7 for
      // the meaning. With r.width 150, indent 10 and a share 60 wide, the meaning gets 150 - 10 -
      // 6 - 60 - 6 = 68 points.
      const double room = r.width - indent - 6 - Width(cr, share) - 6;
      Font(cr, 7);
      Text(cr, r.x + indent + 6, y + 9, Fit(cr, meaning, room));
    }
    y += 23;
  }
}

void DrawWorst(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Most negative readings");
  Font(cr, 6.8, true);
  const double c1 = r.x + 24, c2 = r.x + 54, c3 = r.x + 82, c4 = r.x + 106, c5 = r.x + r.width;
  double y = r.y + 11;
  Text(cr, c1, y, "mV", Align::kRight);
  Text(cr, c2, y, "x", Align::kRight);
  Text(cr, c3, y, "y", Align::kRight);
  Text(cr, c4, y, "row", Align::kRight);
  Text(cr, c5, y, "column", Align::kRight);
  Font(cr, 6.8);
  for (const PlacedReading& w : page.worst) {
    // Advanced before drawing, since y still stands on the column titles.
    y += 7.4;
    Text(cr, c1, y, Number(w.value, 0), Align::kRight);
    Text(cr, c2, y, TickText(page.geometry.X(w.column)), Align::kRight);
    Text(cr, c3, y, TickText(page.geometry.Y(w.row, page.survey_ny)), Align::kRight);
    // Printed rows count from 1 at the opposite end to the stored index: of 40 rows, index 0
    // prints as 40 and index 39 as 1. Columns only shift by one.
    Text(cr, c4, y, std::to_string(page.survey_ny - w.row), Align::kRight);
    Text(cr, c5, y, std::to_string(w.column + 1), Align::kRight);
  }
  if (page.worst.empty()) Text(cr, r.x, y + 8, "no readings");
}

void DrawFooter(cairo_t* cr, const PageFooter& f, double y) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7);
  Text(cr, kMargin, y, f.tool);
  Text(cr, kPageWidth - kMargin, y,
       "page " + std::to_string(f.number) + " of " + std::to_string(f.count), Align::kRight);
}

// At most kMostWarningLines lines: the rest is counted, since standard error and --json hold
// them all.
void DrawWarnings(cairo_t* cr, const std::vector<std::string>& warnings, double top) {
  if (warnings.empty()) return;
  Font(cr, 7.5);
  const std::size_t lines = WarningLines(warnings.size());
  // When some must be left out, the last line goes to the tally: 5 warnings are all shown, while 6
  // give four and "and 2 more warnings". The tally is therefore never below 2, and its plural
  // holds.
  const std::size_t shown = lines < warnings.size() ? lines - 1 : lines;
  const double height = kWarningLine * static_cast<double>(lines) + 6;
  cairo_set_source_rgb(cr, 1, 0.95, 0.85);
  cairo_rectangle(cr, kMargin, top, kPageWidth - 2 * kMargin, height);
  // Keeps the rectangle as the current path, so that the stroke below can outline it.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.6, 0.2, 0);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = top + 11;
  for (std::size_t i = 0; i < shown; ++i) {
    Text(cr, kMargin + 5, y, Fit(cr, "Warning: " + warnings[i], kPageWidth - 2 * kMargin - 10));
    y += kWarningLine;
  }
  if (shown < warnings.size()) {
    Text(cr, kMargin + 5, y,
         "and " + std::to_string(warnings.size() - shown) +
             " more warnings: see standard error or --json");
  }
}

void DrawHeading(cairo_t* cr, const SurveyPage& page) {
  const double width = kPageWidth - 2 * kMargin;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 13, true);
  // The title font is set first, so that the path is shortened to the width it takes at that size.
  Text(cr, kMargin, kMargin + 12, ShortPath(cr, page.name, width));
  Font(cr, 8.5);
  double y = kFactsTop;
  for (const std::string& text : HeadingLines(page)) {
    Text(cr, kMargin, y, Fit(cr, text, width));
    y += kFactLine;
  }
}

// Top edge of the warning box, 5 points under the last fact's baseline: 7 lines end at kFactsTop +
// 66, and the box starts at kFactsTop + 71.
double WarningsTop(std::size_t heading_lines) {
  return kFactsTop + kFactLine * static_cast<double>(heading_lines) - 6;
}

}  // namespace drawing

using namespace drawing;

// Both counts must be those of the page being drawn, or the content below would overlap the text
// or leave a gap. For 7 lines and 2 warnings the top is kFactsTop + 71 + 26 + 20; without warnings
// the 26 drops out, as DrawWarnings then draws no box.
PageLayout LayoutOf(std::size_t heading_lines, std::size_t warnings) {
  double top = WarningsTop(heading_lines);
  if (warnings > 0) top += kWarningLine * static_cast<double>(WarningLines(warnings)) + 6;
  return ReportPageLayout(top + 20);
}

std::size_t HeadingLineCount(const SurveyPage& page) { return HeadingLines(page).size(); }

std::string ScaleText(const SurveyPage& page) {
  if (page.colours == ColourMode::kClasses) return "one per class";
  const std::string range =
      Number(page.scale.low(), 0) + " to " + Number(page.scale.high(), 0) + " mV";
  if (page.auto_scale) {
    return range +
           ", stretched to this survey's readings (--scale auto): not comparable "
           "between pages";
  }
  return range + ", the same on every page";
}

}  // namespace halfcell::report
