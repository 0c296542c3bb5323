#include "tools/report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/report/colour_scale.h"
#include "tools/report/layout.h"

namespace halfcell::report {
namespace {

constexpr double kThin = 0.5;
constexpr double kBold = 1.8;

std::string Number(double value, int decimals = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s == "-0" || s == "-0.0" || s == "-0.00") s.erase(0, 1);
  return s;
}

// Ticks drop their decimals where they have none.
std::string TickText(double value) {
  const double rounded = std::round(value);
  if (std::fabs(value - rounded) < 1e-9) return Number(rounded, 0);
  return std::fabs(value * 10 - std::round(value * 10)) < 1e-9 ? Number(value, 1)
                                                               : Number(value, 2);
}

std::string OptionalNumber(const std::optional<double>& value) {
  return value ? Number(*value) : "n/a";
}

void SetColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void Font(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

enum class Align { kLeft, kCentre, kRight };

// Text with its baseline at y; `align` places it around x.
void Text(cairo_t* cr, double x, double y, const std::string& text, Align align = Align::kLeft) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  double left = x;
  if (align == Align::kCentre) left = x - e.x_advance / 2;
  if (align == Align::kRight) left = x - e.x_advance;
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, text.c_str());
}

// Text centred on (x, y) on a white box, so that a contour label stays legible on any colour.
// The box, not an outline of the glyphs, keeps the label real text in a PDF: searchable, and a
// few bytes instead of a path per glyph.
void LabelText(cairo_t* cr, double x, double y, const std::string& text,
               const cairo_text_extents_t& e) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, x - e.x_advance / 2 - 1, y - e.height / 2 - 1, e.x_advance + 2, e.height + 2);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x - e.x_advance / 2, y + e.height / 2);
  cairo_show_text(cr, text.c_str());
}

bool IsThreshold(double level, const Thresholds& t) {
  return level == t.positive || level == t.negative;
}

void DrawHeader(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 15, true);
  Text(cr, r.x, r.y + 14, page.name);
  Font(cr, 9);
  const std::string unit = page.units.empty() ? "" : " " + page.units;
  Text(cr, r.x, r.y + 32,
       "Grid " + std::to_string(page.grid->nx) + " x " + std::to_string(page.grid->ny) +
           " cells, spacing " + TickText(page.spacing) + unit + "    Readings " +
           std::to_string(s.readings) + "    Missing cells " + std::to_string(s.missing));
  Text(cr, r.x, r.y + 46, "File date " + page.date);
  Text(cr, r.x, r.y + 60,
       "Thresholds " + Number(page.thresholds.positive, 0) + " mV and " +
           Number(page.thresholds.negative, 0) + " mV, " + page.thresholds_origin);
  std::string contours = "Contours every " + TickText(page.interval) + " mV, thresholds bold";
  if (!page.contour_note.empty()) contours = "No contours: " + page.contour_note;
  Text(cr, r.x, r.y + 74, contours);
}

void DrawCells(cairo_t* cr, const SurveyGrid& grid, const ColourScale& scale,
               const MapPlacement& m) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, grid.nx, grid.ny);
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < grid.ny; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
    for (int column = 0; column < grid.nx; ++column) {
      const double v = grid.At(column, row);
      const Rgb c = std::isnan(v) ? kMissingColour : scale.At(v);
      line[column] = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  cairo_translate(cr, m.left, m.top);
  cairo_scale(cr, m.cell, m.cell);
  cairo_set_source_surface(cr, image, 0, 0);
  // Each cell is one reading: nearest keeps the cells exact instead of inventing values
  // between readings, and keeps the missing colour out of its neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, grid.nx, grid.ny);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

// Adds a contour line to the current path in page points. Vertices closer than a fraction of
// a point to the last one kept are dropped: a rough survey has thousands of short lines whose
// vertices would otherwise fill the PDF without changing what is seen.
void AppendLine(cairo_t* cr, const ContourLine& line, const MapPlacement& m) {
  constexpr double kMinStep = 0.4;
  double last_x = m.CentreX(line.x[0]);
  double last_y = m.CentreY(line.y[0]);
  cairo_move_to(cr, last_x, last_y);
  const std::size_t n = line.x.size();
  for (std::size_t i = 1; i < n; ++i) {
    const double x = m.CentreX(line.x[i]);
    const double y = m.CentreY(line.y[i]);
    if (i + 1 < n && std::fabs(x - last_x) < kMinStep && std::fabs(y - last_y) < kMinStep) {
      continue;
    }
    cairo_line_to(cr, x, y);
    last_x = x;
    last_y = y;
  }
}

// Remembers where labels went, in squares of a few points, so that no two overlap.
class LabelSpace {
 public:
  explicit LabelSpace(const MapPlacement& m)
      : left_(m.left),
        top_(m.top),
        columns_(static_cast<int>(m.cell * m.nx / kSquare) + 1),
        rows_(static_cast<int>(m.cell * m.ny / kSquare) + 1),
        taken_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), false) {}

  // Takes the box if it is free and inside the map.
  bool Take(double x0, double y0, double x1, double y1) {
    const int c0 = static_cast<int>((x0 - left_) / kSquare);
    const int c1 = static_cast<int>((x1 - left_) / kSquare);
    const int r0 = static_cast<int>((y0 - top_) / kSquare);
    const int r1 = static_cast<int>((y1 - top_) / kSquare);
    if (x0 < left_ || y0 < top_ || c1 >= columns_ || r1 >= rows_) return false;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        if (taken_[Index(c, r)]) return false;
      }
    }
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) taken_[Index(c, r)] = true;
    }
    return true;
  }

 private:
  static constexpr double kSquare = 4;
  std::size_t Index(int c, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(c);
  }
  double left_, top_;
  int columns_, rows_;
  std::vector<bool> taken_;
};

void DrawContours(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  cairo_save(cr);
  cairo_rectangle(cr, m.left, m.top, m.cell * m.nx, m.cell * m.ny);
  cairo_clip(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // One path for the thin lines and one for the bold: a stroke per line would cost a PDF
  // operator sequence and a rasterizer pass each.
  for (bool bold : {false, true}) {
    for (const ContourLine& line : page.contours) {
      if (IsThreshold(line.level, page.thresholds) == bold) AppendLine(cr, line, m);
    }
    cairo_set_line_width(cr, bold ? kBold : kThin);
    cairo_stroke(cr);
  }
  // A label on every line long enough to carry one, at its middle vertex, where it does not
  // cover another label.
  Font(cr, 6.5);
  LabelSpace space(m);
  for (const ContourLine& line : page.contours) {
    double length = 0;
    for (std::size_t i = 1; i < line.x.size() && length < 60; ++i) {
      length += std::hypot(line.x[i] - line.x[i - 1], line.y[i] - line.y[i - 1]) * m.cell;
    }
    if (length < 60) continue;
    const std::size_t middle = line.x.size() / 2;
    const std::string text = TickText(line.level);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    const double x = m.CentreX(line.x[middle]);
    const double y = m.CentreY(line.y[middle]);
    if (!space.Take(x - e.x_advance / 2 - 2, y - e.height / 2 - 2, x + e.x_advance / 2 + 2,
                    y + e.height / 2 + 2)) {
      continue;
    }
    LabelText(cr, x, y, text, e);
  }
  cairo_restore(cr);
}

void DrawMapAxes(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  const double width = m.cell * m.nx;
  const double height = m.cell * m.ny;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, m.left, m.top, width, height);
  cairo_stroke(cr);
  Font(cr, 8);
  const double s = page.spacing;
  // Survey x runs along the columns from the first cell; survey y up the rows from the bottom
  // row, as GDAL georeferences the grid.
  for (double x : NiceTicks(0, (m.nx - 1) * s, 8)) {
    const double px = m.CentreX(x / s);
    cairo_move_to(cr, px, m.top + height);
    cairo_line_to(cr, px, m.top + height + 4);
    cairo_stroke(cr);
    Text(cr, px, m.top + height + 13, TickText(x), Align::kCentre);
  }
  for (double y : NiceTicks(0, (m.ny - 1) * s, 8)) {
    const double py = m.CentreY(m.ny - 1 - y / s);
    cairo_move_to(cr, m.left, py);
    cairo_line_to(cr, m.left - 4, py);
    cairo_stroke(cr);
    Text(cr, m.left - 6, py + 3, TickText(y), Align::kRight);
  }
  const std::string unit = page.units.empty() ? "" : " (" + page.units + ")";
  Text(cr, m.left + width / 2, m.top + height + 26, "x" + unit, Align::kCentre);
  cairo_save(cr);
  cairo_translate(cr, m.left - 30, m.top + height / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "y" + unit, Align::kCentre);
  cairo_restore(cr);
}

void DrawColourBar(cairo_t* cr, const SurveyPage& page, const ColourScale& scale, const Rect& bar) {
  const double usable = bar.height - 40;  // the missing swatch sits below
  for (int i = 0; i < 256; ++i) {
    SetColour(cr, ColourScale::AtFraction(i / 255.0));
    const double y0 = bar.y + usable * (1 - (i + 1) / 256.0);
    cairo_rectangle(cr, bar.x, y0, bar.width, usable / 256.0 + 0.3);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.6);
  cairo_rectangle(cr, bar.x, bar.y, bar.width, usable);
  cairo_stroke(cr);
  auto y_of = [&](double v) {
    return bar.y + usable * (1 - (v - scale.low()) / (scale.high() - scale.low()));
  };
  Font(cr, 7.5);
  for (double v : NiceTicks(scale.low(), scale.high(), 8)) {
    const double y = y_of(v);
    cairo_move_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width + 3, y);
    cairo_stroke(cr);
    Text(cr, bar.x + bar.width + 5, y + 2.5, TickText(v));
  }
  for (double t : {page.thresholds.positive, page.thresholds.negative}) {
    if (t < scale.low() || t > scale.high()) continue;
    cairo_set_line_width(cr, kBold);
    cairo_move_to(cr, bar.x - 3, y_of(t));
    cairo_line_to(cr, bar.x + bar.width, y_of(t));
    cairo_stroke(cr);
  }
  Text(cr, bar.x, bar.y - 6, "mV");
  SetColour(cr, kMissingColour);
  cairo_rectangle(cr, bar.x, bar.y + usable + 20, bar.width, bar.width);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, bar.x, bar.y + usable + 20, bar.width, bar.width);
  cairo_set_line_width(cr, 0.6);
  cairo_stroke(cr);
  Text(cr, bar.x + bar.width + 5, bar.y + usable + 20 + bar.width - 3, "missing");
}

void DrawCumulative(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, box.x, box.y - 10, "Cumulative frequency");
  Font(cr, 7.5);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_stroke(cr);
  const Statistics& s = page.statistics;
  double low = std::min(page.thresholds.negative, s.minimum.value_or(page.thresholds.negative));
  double high = std::max(page.thresholds.positive, s.maximum.value_or(page.thresholds.positive));
  const double pad = std::max((high - low) * 0.05, 5.0);
  low -= pad;
  high += pad;
  auto px = [&](double v) { return box.x + box.width * (v - low) / (high - low); };
  auto py = [&](double percent) { return box.y + box.height * (1 - percent / 100); };
  for (double v : NiceTicks(low, high, 5)) {
    cairo_move_to(cr, px(v), box.y + box.height);
    cairo_line_to(cr, px(v), box.y + box.height + 3);
    cairo_stroke(cr);
    Text(cr, px(v), box.y + box.height + 11, TickText(v), Align::kCentre);
  }
  for (double p : {0.0, 25.0, 50.0, 75.0, 100.0}) {
    cairo_move_to(cr, box.x, py(p));
    cairo_line_to(cr, box.x - 3, py(p));
    cairo_stroke(cr);
    Text(cr, box.x - 5, py(p) + 2.5, TickText(p), Align::kRight);
  }
  Text(cr, box.x + box.width / 2, box.y + box.height + 22, "potential (mV)", Align::kCentre);
  cairo_save(cr);
  cairo_translate(cr, box.x - 24, box.y + box.height / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "% of readings at or below", Align::kCentre);
  cairo_restore(cr);

  for (double t : {page.thresholds.positive, page.thresholds.negative}) {
    const double dash[] = {3, 2};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, kBold * 0.7);
    cairo_move_to(cr, px(t), box.y);
    cairo_line_to(cr, px(t), box.y + box.height);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    Text(cr, px(t) + 2, box.y + 9, TickText(t));
  }
  if (page.cumulative.empty()) {
    Text(cr, box.x + box.width / 2, box.y + box.height / 2, "no readings", Align::kCentre);
    return;
  }
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.2);
  double previous = 0;
  cairo_move_to(cr, px(page.cumulative.front().potential), py(0));
  for (const CumulativePoint& p : page.cumulative) {
    cairo_line_to(cr, px(p.potential), py(previous));
    cairo_line_to(cr, px(p.potential), py(p.percent));
    previous = p.percent;
  }
  cairo_line_to(cr, px(high), py(100));
  cairo_stroke(cr);
}

void DrawStatistics(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Statistics (mV)");
  Font(cr, 8.5);
  const std::pair<const char*, std::string> rows[] = {
      {"Readings", std::to_string(s.readings)},
      {"Missing cells", std::to_string(s.missing)},
      {"Minimum", OptionalNumber(s.minimum)},
      {"Maximum", OptionalNumber(s.maximum)},
      {"Mean", OptionalNumber(s.mean)},
      {"Median", OptionalNumber(s.median)},
      {"Standard deviation", OptionalNumber(s.std_dev)},
  };
  double y = r.y + 16;
  for (const auto& [label, value] : rows) {
    Text(cr, r.x, y, label);
    Text(cr, r.x + r.width, y, value, Align::kRight);
    y += 12;
  }
  y += 8;
  Font(cr, 9, true);
  Text(cr, r.x, y, "Classes");
  y += 14;
  const Thresholds& t = page.thresholds;
  const std::string ranges[] = {
      "more positive than " + Number(t.positive, 0) + " mV",
      Number(t.positive, 0) + " to " + Number(t.negative, 0) + " mV",
      "more negative than " + Number(t.negative, 0) + " mV",
  };
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    Font(cr, 8.5, true);
    Text(cr, r.x, y, ranges[i]);
    Text(cr, r.x + r.width, y, s.shares ? Number((*s.shares)[i]) + " %" : "n/a", Align::kRight);
    Font(cr, 7.5);
    Text(cr, r.x + 8, y + 10, std::string(ClassMeaning(kClasses[i])));
    y += 25;
  }
}

}  // namespace

void DrawReportPage(cairo_t* cr, const SurveyPage& page) {
  const PageLayout layout = ReportPageLayout();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawHeader(cr, page, layout.header);

  const SurveyGrid& grid = *page.grid;
  const ColourScale scale(page.statistics.minimum, page.statistics.maximum);
  if (grid.nx > 0 && grid.ny > 0) {
    const MapPlacement m = FitMap(grid.nx, grid.ny, layout.map_area);
    DrawCells(cr, grid, scale, m);
    DrawContours(cr, page, m);
    DrawMapAxes(cr, page, m);
  } else {
    const Rect& a = layout.map_area;
    cairo_set_source_rgb(cr, 0, 0, 0);
    Font(cr, 10);
    Text(cr, a.x + a.width / 2, a.y + a.height / 2, "the grid has no cells", Align::kCentre);
  }
  DrawColourBar(cr, page, scale, layout.colour_bar);
  DrawCumulative(cr, page, layout.cumulative);
  DrawStatistics(cr, page, layout.statistics);
}

}  // namespace halfcell::report
