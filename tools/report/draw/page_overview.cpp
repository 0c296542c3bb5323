/*
 * Draws the pages that sum up a run's surveys: a table row for each, then headed lists of their
 * areas, their own settings and their warnings. Everything is first flattened into one sequence of
 * lines, which is cut into pages of an equal number of lines. The page count and the drawing of a
 * page both come from that one layout, so they agree as long as both are given the same rows. The
 * layout holds pointers into those rows, which must outlive it.
 */
#include <string>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/page.h"
#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_text.h"

namespace halfcell::report {
namespace {

using namespace drawing;

constexpr double kOverviewTop = 120;
constexpr double kOverviewRow = 11;
constexpr double kOverviewBottom = 805;

// The overview's lines in order: a row per survey, the surveys with settings of their own,
// then the warnings of each.
struct OverviewLine {
  // Points into the rows given to OverviewLayout, and is null for a heading or a line of text.
  const OverviewRow* row = nullptr;  // a table row
  std::string text;                  // or a line of text
  std::string heading;               // or a heading
};

std::vector<std::vector<OverviewLine>> OverviewLayout(const std::vector<OverviewRow>& rows) {
  std::vector<OverviewLine> lines;
  lines.reserve(rows.size());
  for (const OverviewRow& r : rows) lines.push_back({&r, "", ""});
  lines.push_back({nullptr, "", "Areas"});
  // A survey gets its line here even where the text is empty, so n surveys take at least 2n + 1
  // lines: 40 of them make 81, a page of 62 and one of 19.
  for (const OverviewRow& r : rows) lines.push_back({nullptr, r.areas, ""});
  bool own = false, any = false;
  // Looked up beforehand so that neither heading is set with nothing under it.
  for (const OverviewRow& r : rows) {
    own = own || !r.settings.empty();
    any = any || !r.warnings.empty();
  }
  if (own) {
    lines.push_back({nullptr, "", "Settings of their own"});
    for (const OverviewRow& r : rows) {
      if (!r.settings.empty()) lines.push_back({nullptr, r.settings, ""});
    }
  }
  if (any) {
    lines.push_back({nullptr, "", "Warnings"});
    for (const OverviewRow& r : rows) {
      for (const std::string& w : r.warnings) lines.push_back({nullptr, w, ""});
    }
  }
  // 685 / 11 is 62.27, cut to 62 lines. A heading takes 2 points more than a line, but there are
  // at most three, so the last baseline stays above kOverviewBottom: 120 + 61 * 11 + 6 = 797.
  const auto per_page = static_cast<std::size_t>((kOverviewBottom - kOverviewTop) / kOverviewRow);
  // Starts with one page, so the layout is never empty.
  std::vector<std::vector<OverviewLine>> pages(1);
  for (const OverviewLine& l : lines) {
    // Tested before the line is added, so exactly 62 lines leave no blank page behind them.
    if (pages.back().size() == per_page) pages.emplace_back();
    pages.back().push_back(l);
  }
  return pages;
}

// Columns: file, structure / element, readings, missing, min, median, max, then the classes
// and the readings in none; the numbers by their right edges.
constexpr double kFileX = kMargin, kFactsX = kMargin + 95, kNumbersX = kMargin + 170;
constexpr double kNumberRights[] = {244, 278, 310, 340, 368};
constexpr double kClassRights[] = {421, 476, 531, kPageWidth - kMargin};

// Paints the whole page white, so it has to come before anything else on it. The black set here
// also serves the column heads and rows, which set no colour themselves.
void DrawOverviewTitle(cairo_t* cr, std::size_t surveys, const std::string& scale_text,
                       const std::string& thresholds_text) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 13, true);
  Text(cr, kMargin, kMargin + 12,
       "Overview: " + std::to_string(surveys) + (surveys == 1 ? " survey" : " surveys"));
  Font(cr, 8.5);
  Text(cr, kMargin, kMargin + 28, thresholds_text);
  Text(cr, kMargin, kMargin + 39, "Colours on every page: " + scale_text);
  Text(cr, kMargin, kMargin + 50,
       "Classes: readings and share of the classified readings in each, as on every page; "
       "doubtful readings are not classified");
}

void DrawColumnHeads(cairo_t* cr) {
  const double y = kOverviewTop - 12;
  Font(cr, 6.5, true);
  Text(cr, kFileX, y, "file");
  Text(cr, kFactsX, y, "structure, element");
  const char* heads[] = {"readings", "missing", "min", "median", "max"};
  for (int i = 0; i < 5; ++i) Text(cr, kNumberRights[i], y, heads[i], Align::kRight);
  const char* class_heads[] = {"unlikely", "uncertain", "likely", "not cl."};
  for (int i = 0; i < 4; ++i) Text(cr, kClassRights[i], y, class_heads[i], Align::kRight);
  cairo_set_line_width(cr, 0.6);
  cairo_move_to(cr, kMargin, y + 3);
  cairo_line_to(cr, kPageWidth - kMargin, y + 3);
  cairo_stroke(cr);
}

void DrawSurveyRow(cairo_t* cr, const OverviewRow& r, double y) {
  const Statistics& s = r.statistics;
  // A bold file name marks a survey that has warnings.
  Font(cr, 7, !r.warnings.empty());
  Text(cr, kFileX, y, ShortPath(cr, r.name, kFactsX - kFileX - 6));
  Font(cr, 7);
  Text(cr, kFactsX, y, Fit(cr, Joined({r.structure, r.element}, ", "), kNumbersX - kFactsX - 6));
  const std::string values[] = {std::to_string(s.readings), std::to_string(s.missing),
                                OptionalNumber(s.block.minimum), OptionalNumber(s.block.median),
                                OptionalNumber(s.block.maximum)};
  for (int i = 0; i < 5; ++i) Text(cr, kNumberRights[i], y, values[i], Align::kRight);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string text = s.shares ? std::to_string(s.counts[i]) + ", " +
                                            ShareText((*s.shares)[i], s.counts[i], s.Classified())
                                      : "-";
    // A wide count is set smaller rather than run into its neighbour.
    const double room = kClassRights[i] - (i == 0 ? kNumberRights[4] : kClassRights[i - 1]) - 5;
    const double w = Width(cr, text);
    // A text 60 wide in a room of 48 is set at 7 * 48 / 60 = 5.6. The size goes back to 7 below,
    // since the next class is measured at it.
    if (w > room) Font(cr, 7 * room / w);
    Text(cr, kClassRights[i], y, text, Align::kRight);
    Font(cr, 7);
  }
  Text(cr, kClassRights[3], y, std::to_string(s.not_classified), Align::kRight);
}

}  // namespace

int OverviewPages(const std::vector<OverviewRow>& rows) {
  return static_cast<int>(OverviewLayout(rows).size());
}

void DrawOverviewPage(cairo_t* cr, const std::vector<OverviewRow>& rows, int index,
                      const std::string& scale_text, const std::string& thresholds_text,
                      const PageFooter& footer) {
  DrawOverviewTitle(cr, rows.size(), scale_text, thresholds_text);
  DrawColumnHeads(cr);
  const auto pages = OverviewLayout(rows);
  // The index counts from 0. One outside the layout leaves the title and column heads alone on the
  // page.
  if (index < 0 || index >= static_cast<int>(pages.size())) return;
  double y = kOverviewTop;
  for (const OverviewLine& l : pages[static_cast<std::size_t>(index)]) {
    // Headings are tested first, because their row is null as well.
    if (!l.heading.empty()) {
      Font(cr, 9, true);
      Text(cr, kMargin, y + 4, l.heading);
      y += kOverviewRow + 2;
      continue;
    }
    if (l.row == nullptr) {
      Font(cr, 7.5);
      Text(cr, kMargin, y, Fit(cr, l.text, kPageWidth - 2 * kMargin));
    } else {
      DrawSurveyRow(cr, *l.row, y);
    }
    y += kOverviewRow;
  }
  DrawFooter(cr, footer, 830);
}

}  // namespace halfcell::report
