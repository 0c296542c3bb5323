#include "tools/report/draw/page_drawing.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tools/report/draw/layout.h"

namespace halfcell::report::drawing {
namespace {

constexpr double kThin = 0.5;
constexpr double kBold = 1.6;
constexpr double kCasing = 3.2;  // the white under a threshold line, so it shows on any colour

}  // namespace

std::string Number(double value, int decimals) {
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
  if (std::fabs(value * 10 - std::round(value * 10)) < 1e-9) return Number(value, 1);
  if (std::fabs(value * 100 - std::round(value * 100)) < 1e-9) return Number(value, 2);
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string OptionalNumber(const std::optional<double>& value) {
  return value ? Number(*value) : "n/a";
}

void SetColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void Font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double Width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// Text with its baseline at y; `align` places it around x.
void Text(cairo_t* cr, double x, double y, const std::string& text, Align align) {
  const double w = Width(cr, text);
  double left = x;
  if (align == Align::kCentre) left = x - w / 2;
  if (align == Align::kRight) left = x - w;
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, text.c_str());
}

// Cuts a text of UTF-8 to `width` points, ending it with an ellipsis.
std::string Fit(cairo_t* cr, const std::string& text, double width) {
  if (Width(cr, text) <= width) return text;
  std::string cut = text;
  while (!cut.empty() && Width(cr, cut + "\u2026") > width) {
    cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0) cut.pop_back();
  }
  return cut + "\u2026";
}

// A path shortened in the middle, "…/bridge/File_3.grd": the file's own name always shows.
std::string ShortPath(cairo_t* cr, const std::string& path, double width) {
  if (Width(cr, path) <= width) return path;
  std::string rest = path;
  while (true) {
    const std::size_t slash = rest.find('/', 1);
    if (slash == std::string::npos) break;
    rest = rest.substr(slash);
    if (Width(cr, "\u2026" + rest) <= width) return "\u2026" + rest;
  }
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return Fit(cr, name, width);
}

LineKind KindOf(double level, const Thresholds& t) {
  if (level == t.negative) return LineKind::kNegative;
  if (level == t.positive) return LineKind::kPositive;
  return LineKind::kContour;
}

// The -200-class line dashed, the -350-class line solid, both black on a white casing; the
// contours thin and solid. The legend draws the same.
void StrokeStyled(cairo_t* cr, LineKind kind, bool cased) {
  if (kind == LineKind::kContour) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, kThin);
    cairo_stroke(cr);
    return;
  }
  if (kind == LineKind::kPositive) cairo_set_dash(cr, kDash, 2, 0);
  if (cased) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, kCasing);
    cairo_stroke_preserve(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, kBold);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Fills the current path with the hatching of a missing cell: dark diagonal lines 3 points
// apart on white, drawn as lines (an image tile would be smoothed by some viewers).
void FillHatched(cairo_t* cr) {
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_save(cr);
  SetColour(cr, kMissingGround);
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  SetColour(cr, kMissingHatch);
  cairo_set_line_width(cr, 0.6);
  constexpr double kStep = 3;
  // Lines x + y = c on multiples of the step, so that neighbouring cells' lines meet.
  const double first = std::floor((x0 + y0) / kStep);
  for (int k = 0; (first + k) * kStep <= x1 + y1; ++k) {
    const double c = (first + k) * kStep;
    cairo_move_to(cr, c - y0, y0);
    cairo_line_to(cr, c - y1, y1);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void ForEachMissingRun(const SurveyGrid& g,
                       const std::function<void(int row, int start, int end)>& run) {
  for (int row = 0; row < g.ny; ++row) {
    for (int start = 0; start < g.nx;) {
      if (!std::isnan(g.At(start, row))) {
        ++start;
        continue;
      }
      int end = start + 1;
      while (end < g.nx && std::isnan(g.At(end, row))) ++end;
      run(row, start, end);
      start = end;
    }
  }
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

cairo_surface_t* CellImage(const SurveyGrid& g, const std::function<Rgb(double)>& colour) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.nx, g.ny);
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < g.ny; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
    for (int column = 0; column < g.nx; ++column) {
      const Rgb c = colour(g.At(column, row));
      line[column] = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

void DrawCellImage(cairo_t* cr, const SurveyGrid& g, const MapPlacement& m,
                   const std::function<Rgb(double)>& colour) {
  cairo_surface_t* image = CellImage(g, colour);
  cairo_save(cr);
  cairo_translate(cr, m.left, m.top);
  cairo_scale(cr, m.width() / g.nx, m.height() / g.ny);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, g.nx, g.ny);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

}  // namespace halfcell::report::drawing
