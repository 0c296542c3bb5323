/*
 * Composes and sets the text of a survey page: the heading, the warnings box, the statistics,
 * classes and worst readings, and the footer. The wording comes from functions that need no cairo
 * context; the drawing functions then place it and shrink or cut what is too wide. The room for
 * heading and warnings is worked out from the number of lines alone, with the same constants that
 * the drawing uses. A change to the line heights or to the heading's lines therefore moves the
 * layout and the drawing together, as long as both keep to those shared values.
 */
#include "tools/report/draw/page_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_interpretation.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report {
namespace drawing {
namespace {

std::string CountText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " reading" : " readings");
}

constexpr std::size_t kMostWarningLines = 5;
constexpr double kWarningLine = 10;

// Used both for the box's height and for the room the layout keeps for it, so that the two cannot
// differ.
std::size_t WarningLines(std::size_t warnings) { return std::min(warnings, kMostWarningLines); }

constexpr double kFactLine = 11;
constexpr double kFactsTop = kMargin + 28;

}  // namespace

// Gives one string per line, in the order they are printed. The drawing sets these lines and
// HeadingLineCount counts them, so anything added here also moves what stands below the heading.
std::vector<std::string> HeadingLines(const SurveyPage& page) {
  const Statistics& s = page.statistics;
  std::vector<std::string> lines;
  // An empty text takes no line, so the number of lines varies from survey to survey.
  auto line = [&](const std::string& text) {
    if (!text.empty()) lines.push_back(text);
  };
  const SurveyFacts& f = page.facts;
  line(Joined(
      {f.structure ? "Structure: " + *f.structure : "", f.element ? "Element: " + *f.element : ""},
      "    "));
  // The file's date stands beside the survey's date in either case, so a missing survey date is
  // said outright and not silently replaced.
  const std::string date =
      f.date ? "Survey date: " + *f.date + "    File's date: " + page.file_date
             : "Survey date: survey date not given    File's date: " + page.file_date;
  line(Joined({date, f.operator_name ? "Operator: " + *f.operator_name : ""}, "    "));
  line("Electrode: " + page.electrode + "    Thresholds " + Number(page.thresholds.positive, 0) +
       " mV and " + Number(page.thresholds.negative, 0) + " mV, " + page.thresholds_origin);
  const GridGeometry& g = page.geometry;
  // Carries its own leading space, so that a survey without units has none left hanging after the
  // number.
  const std::string unit = page.units.empty() ? "" : " " + page.units;
  // Equal spacings are given once, as 2, and unequal ones as 2 x 3.
  const std::string spacing =
      g.dx == g.dy ? TickText(g.dx) + unit : TickText(g.dx) + " x " + TickText(g.dy) + unit;
  line("Grid " + std::to_string(page.survey_nx) + " x " + std::to_string(page.survey_ny) +
       " cells, spacing " + spacing + (g.from_header ? " (from the grid's header)" : "") +
       "    Readings " + std::to_string(s.readings) + "    Missing cells " +
       std::to_string(s.missing));
  if (f.notes) line("Notes: " + *f.notes);
  if (!page.settings_note.empty()) line("Settings " + page.settings_note);
  // The note on why there are no contours takes the place of the interval, which would say nothing
  // then.
  const std::string contours = page.contour_note.empty()
                                   ? "Contours every " + TickText(page.interval) + " mV"
                                   : "No contours: " + page.contour_note;
  line("Colours: " + ScaleText(page) + "    " + contours);
  if (!page.map_note.empty()) line("Map: " + page.map_note);
  if (!page.contour_thinned.empty()) line("Contours: " + page.contour_thinned);
  if (!page.marks_note.empty()) line("Marks: " + page.marks_note);
  line(NotClassifiedNote(s));
  return lines;
}

namespace {

// `left` at x and `right` ending at `end` on one baseline: the right text is set smaller
// where both do not fit at the page's size, and the left cut only when even that fails.
void SizedLine(cairo_t* cr, double x, double end, double y, const std::string& left,
               const std::string& right) {
  // The left text is measured in bold because it is drawn in bold; the right one is measured and
  // drawn in the plain font.
  Font(cr, 8, true);
  const double left_width = Width(cr, left);
  double size = 8;
  Font(cr, size);
  const double room = end - x - left_width - 6;
  if (Width(cr, right) > room && room > 0) size = std::max(5.0, size * room / Width(cr, right));
  Font(cr, size);
  const double right_width = Width(cr, right);
  Text(cr, end, y, right, Align::kRight);
  Font(cr, 8, true);
  Text(cr, x, y, Fit(cr, left, end - x - right_width - 6));
}

// A text set smaller where it would be wider than `width` at `size`, never cut.
void SizedText(cairo_t* cr, double x, double y, const std::string& text, double width,
               double size) {
  Font(cr, size);
  const double w = Width(cr, text);
  // A text 120 wide at size 8 in a width of 90 is set at 6. There is no smallest size, since
  // nothing is cut here.
  if (w > width) Font(cr, size * width / w);
  Text(cr, x, y, text);
}

}  // namespace

std::string NotClassifiedNote(const Statistics& s) {
  // The empty text makes the heading leave the line out.
  if (s.not_classified == 0) return "";
  // Short enough for the heading's width with a count of seven digits: it is never cut.
  const std::string n = std::to_string(s.not_classified);
  return "Not classified: " + n +
         (s.not_classified == 1 ? " doubtful reading" : " doubtful readings") +
         ", out of the classes, plots and worst readings; their map colours are no class";
}

std::string StatisticsScope(const Statistics& s) {
  if (s.not_classified == 0) return "no reading is doubtful";
  const std::string n = std::to_string(s.not_classified);
  // Says whether the block's figures were taken with the doubtful readings or without them, as the
  // box itself does not show it.
  if (s.with_doubtful) return "the " + n + " doubtful readings included";
  return "without the " + n + " doubtful readings";
}

std::vector<std::pair<std::string, std::string>> StatisticsRows(const Statistics& s) {
  const Spread& b = s.block;
  return {
      {"Readings", std::to_string(s.readings)},
      {"Missing cells", std::to_string(s.missing)},
      {"Minimum", OptionalNumber(b.minimum)},
      {"Maximum", OptionalNumber(b.maximum)},
      {"Mean", OptionalNumber(b.mean)},
      {"Median", OptionalNumber(b.median)},
      {"Standard deviation", OptionalNumber(b.std_dev)},
  };
}

// The order is that of kClasses and of the counts, shares and areas, because DrawClasses reads
// them all with one index. With thresholds of -200 and -350 mV the ranges are above -200, from
// -200 to -350, and below -350.
std::array<std::string, 3> ClassRanges(const Thresholds& t) {
  return {
      "more positive than " + Number(t.positive, 0) + " mV",
      Number(t.positive, 0) + " to " + Number(t.negative, 0) + " mV",
      "more negative than " + Number(t.negative, 0) + " mV",
  };
}

std::string ClassShare(const Statistics& s, std::size_t i) {
  // Where there are no shares, the count stands alone.
  return CountText(s.counts[i]) +
         (s.shares ? ", " + ShareText((*s.shares)[i], s.counts[i], s.Classified()) : "");
}

std::string NotClassifiedCount(const Statistics& s) { return CountText(s.not_classified); }

// The entries follow the column heads in DrawWorst. The coordinates are worked out from the grid's
// own column and row, while the last two entries are the place that SurveyPlaceOf gives for them.
std::array<std::string, 5> WorstRow(const SurveyPage& page, const PlacedReading& w) {
  const SurveyPlace place = SurveyPlaceOf(w.column, w.row);
  return {Number(w.value, 0), TickText(page.geometry.X(w.column)),
          TickText(page.geometry.Y(w.row, page.survey_ny)), std::to_string(place.row),
          std::to_string(place.column)};
}

void DrawStatistics(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Statistics (mV)");
  Font(cr, 8);
  double y = r.y + 14;
  for (const auto& [label, value] : StatisticsRows(s)) {
    Text(cr, r.x, y, label);
    Text(cr, r.x + r.width, y, value, Align::kRight);
    y += 9.8;
  }
  // Comes right under the last of the seven rows, at r.y + 14 + 7 * 9.8 = r.y + 82.6. A row more
  // in StatisticsRows moves it down by 9.8.
  Font(cr, 6.5);
  Text(cr, r.x, y, Fit(cr, StatisticsScope(s), r.width));
}

void DrawClasses(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Classes");
  // Whose thresholds class the readings, where they are not the electrode's or the ones given.
  SizedText(cr, r.x + 40, r.y,
            page.structure_in_force ? std::string("by the structure's own 10 % and 90 % active; ") +
                                          kClassesNote + ", areas"
                                    : std::string(kClassesNote) + ", areas",
            r.width - 40, 6.5);
  const std::array<std::string, 3> ranges = ClassRanges(page.thresholds);
  double y = r.y + 14;
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    // The small square is a key to the map, so it is drawn only where the map is coloured by
    // class. Black is set again after it for the text.
    if (page.colours == ColourMode::kByClass) {
      SetColour(cr, ClassColour(kClasses[i]));
      cairo_rectangle(cr, r.x, y - 7, 7, 7);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    // Leaves room for the square, which is 7 wide.
    const double indent = page.colours == ColourMode::kByClass ? 10 : 0;
    const std::string share = ClassShare(s, i);
    // The range and the share share the line; a count of many digits is set smaller rather
    // than cut, and the meaning has the line below to itself.
    SizedLine(cr, r.x + indent, r.x + r.width, y, ranges[i], share);
    // The class's area ends the meaning's line.
    double area_width = 0;
    // Without an analysis no area is printed, and area_width stays 0, which leaves the whole line
    // to the meaning.
    if (page.analysis != nullptr) {
      Font(cr, 7);
      const std::string area = AreaText(page, page.analysis->areas[i]);
      area_width = Width(cr, area) + 6;
      Text(cr, r.x + r.width, y + 8.5, area, Align::kRight);
    }
    SizedText(cr, r.x + indent + 6, y + 8.5, std::string(ClassMeaning(kClasses[i])),
              r.width - indent - 6 - area_width, 7);
    // Each class takes two lines, 8.5 apart. The three start at 14, 34 and 54 below r.y, and the
    // line for the readings in no class at 74.
    y += 20;
  }
  // The area at index 3, after those of the three classes, belongs to the readings in none.
  SizedLine(cr, r.x, r.x + r.width, y, kNotClassified,
            NotClassifiedCount(s) +
                (page.analysis != nullptr ? ", " + AreaText(page, page.analysis->areas[3]) : ""));
}

void DrawWorst(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  // Set smaller rather than cut where the box is narrower than the title.
  if (const double w = Width(cr, kWorstTitle); w > r.width) Font(cr, 9 * r.width / w, true);
  Text(cr, r.x, r.y, kWorstTitle);
  // Every column takes its widest entry, whatever the coordinates (six or seven digits, a
  // sign) or the values; a table wider than its box is set smaller until it fits.
  using Line = std::array<std::string, 5>;
  // The heads are a row like the others, so they count towards the column widths too.
  std::vector<Line> lines = {{"mV", "x", "y", "row", "column"}};
  for (const PlacedReading& w : page.worst) lines.push_back(WorstRow(page, w));
  constexpr double kSize = 6.8;
  std::array<double, 5> widths{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The heads are measured in bold, as they are drawn below.
    Font(cr, kSize, i == 0);
    for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], Width(cr, lines[i][c]));
  }
  const double kGap = 5;
  double total = 4 * kGap;
  for (double w : widths) total += w;
  // Columns and gaps that come to 200 in a box of 160 give a scale of 0.8, so the gap is 4. If
  // they come to 160 in a box of 200, the scale is 1 and the gap grows to (200 - 140) / 4 = 15.
  const double scale = std::min(1.0, r.width / total);
  // What is left over goes between the columns, so that the last ends at the box's edge.
  const double gap = scale < 1 ? kGap * scale : (r.width - (total - 4 * kGap)) / 4;
  std::array<double, 5> right{};
  double x = r.x;
  // Only the right edges are kept, as every entry is aligned to them.
  for (std::size_t c = 0; c < 5; ++c) {
    x += widths[c] * scale;
    right[c] = x;
    x += gap;
  }
  double y = r.y + 11;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Font(cr, kSize * scale, i == 0);
    for (std::size_t c = 0; c < 5; ++c) Text(cr, right[c], y, lines[i][c], Align::kRight);
    y += 7.4;
  }
  // The heads are drawn even without a reading, so this text goes on the line below them.
  if (page.worst.empty()) Text(cr, r.x, y + 1, WorstNone(page.statistics));
}

// Tells a survey without any reading from one whose readings are all left out of the classes.
std::string WorstNone(const Statistics& s) {
  return s.readings > 0 ? "no classified readings" : "no readings";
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
  // LayoutOf likewise keeps no room where there are no warnings.
  if (warnings.empty()) return;
  Font(cr, 7.5);
  const std::size_t lines = WarningLines(warnings.size());
  // Beyond five warnings the last line goes to the count: 8 give four warnings and "and 4 more".
  // Exactly five are all shown, and six give "and 2 more", so the count is never 1.
  const std::size_t shown = lines < warnings.size() ? lines - 1 : lines;
  // The same sum as in LayoutOf, 56 for five lines; one changed alone would let the box run into
  // the plots or leave a gap.
  const double height = kWarningLine * static_cast<double>(lines) + 6;
  cairo_set_source_rgb(cr, 1, 0.95, 0.85);
  cairo_rectangle(cr, kMargin, top, kPageWidth - 2 * kMargin, height);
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

// The lines stand kFactLine apart from kFactsTop down, which is what WarningsTop reckons with. A
// line too wide is cut and never wrapped, since a second line would upset that sum.
void DrawHeading(cairo_t* cr, const SurveyPage& page) {
  const double width = kPageWidth - 2 * kMargin;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 13, true);
  Text(cr, kMargin, kMargin + 12, ShortPath(cr, page.name, width));
  Font(cr, 8.5);
  double y = kFactsTop;
  for (const std::string& text : HeadingLines(page)) {
    Text(cr, kMargin, y, Fit(cr, text, width));
    y += kFactLine;
  }
}

// The last heading line has its baseline at kFactsTop + 11 * (n - 1), so the box starts 5 below
// it.
double WarningsTop(std::size_t heading_lines) {
  return kFactsTop + kFactLine * static_cast<double>(heading_lines) - 6;
}

}  // namespace drawing

using namespace drawing;

// Needs only the two counts, so a page can be laid out before anything is drawn. Six heading lines
// and eight warnings give 60 + 56 + 20 = 136 below kFactsTop.
PageLayout LayoutOf(std::size_t heading_lines, std::size_t warnings) {
  double top = WarningsTop(heading_lines);
  if (warnings > 0) top += kWarningLine * static_cast<double>(WarningLines(warnings)) + 6;
  return ReportPageLayout(top + 20);
}

// Builds the lines just to count them. The page's notes have to be filled in before, because one
// added later would give the heading a line that the layout has no room for.
std::size_t HeadingLineCount(const SurveyPage& page) { return HeadingLines(page).size(); }

// Colours by class have no range to give, so that case comes first and the scale is not read.
std::string ScaleText(const SurveyPage& page) {
  if (page.colours == ColourMode::kByClass) return "one per class";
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
