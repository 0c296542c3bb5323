/*
 * Draws a survey's report page and the overview pages with Cairo, in points. DrawReportPage paints
 * the heading and warnings, derives the layout from how many lines they take, then draws the map
 * with its contours and axes, and the charts and tables around it. The helpers share one cairo_t
 * and work through its state: a colour or font set by one call stays in force for the next, and a
 * plain stroke or fill uses up the current path. Text is measured in the current font, so Font has
 * to come before Width, Fit, ShortPath or Text.
 */
#include "tools/report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "tools/report/layout.h"

namespace halfcell::report {
namespace {

constexpr double kThin = 0.5;
constexpr double kBold = 1.6;
constexpr double kCasing = 3.2;  // the white under a threshold line, so it shows on any colour
constexpr double kDash[] = {5, 3};

// Rounds to a fixed number of decimals and drops the sign of a rounded zero: -0.04 with one
// decimal prints as "-0.0" and comes back as "0.0". The check covers up to two decimals, the most
// that TickText asks for.
std::string Number(double value, int decimals = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s == "-0" || s == "-0.0" || s == "-0.00") s.erase(0, 1);
  return s;
}

// Ticks drop their decimals where they have none.
std::string TickText(double value) {
  // Tries whole, one and two decimals in turn, each with a tolerance, because a tick computed in
  // binary may miss its decimal value by a hair. So 2.5 gives "2.5", 0.25 gives "0.25", and 0.125
  // falls through to %g.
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

void Font(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double Width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

enum class Align { kLeft, kCentre, kRight };

// Text with its baseline at y; `align` places it around x.
void Text(cairo_t* cr, double x, double y, const std::string& text, Align align = Align::kLeft) {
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
  // Each round removes at least one character with all its bytes: of a three-byte character the
  // last byte goes first, then the other continuation byte (10xxxxxx), then the lead byte
  // (11xxxxxx). What is left does not end in half a character. If nothing fits, the ellipsis alone
  // is returned, even where it is wider than the room.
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
    // The search starts at 1 to step over the slash that `rest` begins with after a cut.
    // "/a/bridge/File_3.grd" is tried as "…/bridge/File_3.grd" and then as "…/File_3.grd"; after
    // that no further slash is found and the loop ends.
    const std::size_t slash = rest.find('/', 1);
    if (slash == std::string::npos) break;
    rest = rest.substr(slash);
    if (Width(cr, "\u2026" + rest) <= width) return "\u2026" + rest;
  }
  // Either there was no folder to drop or even "…/name" is too wide, so Fit cuts the bare name
  // from its end.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return Fit(cr, name, width);
}

// Text centred on (x, y) on a white box, so that a label stays legible on any colour. The box,
// not an outline of the glyphs, keeps the label real text in a PDF: searchable, and a few
// bytes instead of a path per glyph.
void LabelText(cairo_t* cr, double x, double y, const std::string& text, double w, double h) {
  // w and h must be the size of `text` in the current font, as PlaceLabel measures them. The box
  // is one point larger on each side, which stays within the 1.5 points that PlaceLabel reserves.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, x - w / 2 - 1, y - h / 2 - 1, w + 2, h + 2);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x - w / 2, y + h / 2);
  cairo_show_text(cr, text.c_str());
}

enum class LineKind { kContour, kPositive, kNegative };

LineKind KindOf(double level, const Thresholds& t) {
  // Compares exactly: a level counts as a threshold only if it holds the very same double. If both
  // thresholds are equal, the negative one wins.
  if (level == t.negative) return LineKind::kNegative;
  if (level == t.positive) return LineKind::kPositive;
  return LineKind::kContour;
}

// The -200-class line dashed, the -350-class line solid, both black on a white casing; the
// contours thin and solid. The legend draws the same.
void StrokeStyled(cairo_t* cr, LineKind kind, bool cased = true) {
  if (kind == LineKind::kContour) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, kThin);
    cairo_stroke(cr);
    return;
  }
  // The dash is set before the casing, so the casing is dashed with the line and the map shows in
  // the gaps: 5 points drawn, 3 open.
  if (kind == LineKind::kPositive) cairo_set_dash(cr, kDash, 2, 0);
  if (cased) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, kCasing);
    // Keeps the path for the black line on top. At 3.2 against 1.6 points, 0.8 points of white
    // show on each side.
    cairo_stroke_preserve(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, kBold);
  cairo_stroke(cr);
  // Dashes stay set in the cairo_t, so without this the strokes that follow would be dashed too.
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
  // The clip uses up the path, which is why the extents are taken beforehand. It confines the
  // lines, which cross the whole bounding box, to the cells themselves; cairo_restore lifts it
  // again.
  cairo_clip(cr);
  SetColour(cr, kMissingHatch);
  cairo_set_line_width(cr, 0.6);
  constexpr double kStep = 3;
  // Lines x + y = c on multiples of the step, so that neighbouring cells' lines meet.
  for (double c = std::floor((x0 + y0) / kStep) * kStep; c <= x1 + y1; c += kStep) {
    // On the line x + y = c, the top edge y0 is met at c - y0 and the bottom edge y1 at c - y1.
    // With x0 + y0 = 100 the first c is 99, less than a step before the corner, so the corner is
    // not left bare.
    cairo_move_to(cr, c - y0, y0);
    cairo_line_to(cr, c - y1, y1);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

Rgb CellColour(const SurveyPage& page, double v) {
  // Callers deal with NaN before asking, since a missing cell has no class and no place on the
  // scale.
  if (page.colours == ColourMode::kClasses) return ClassColour(ClassOf(v, page.thresholds));
  return page.scale.At(v);
}

// Runs of missing cells along each row, as rectangles hatched over the map.
void HatchMissing(cairo_t* cr, const SurveyGrid& g, const MapPlacement& m) {
  const double w = m.width() / g.nx;
  const double h = m.height() / g.ny;
  bool any = false;
  for (int row = 0; row < g.ny; ++row) {
    // Joins neighbouring missing cells into one rectangle: a row NaN, NaN, 5, NaN adds one that is
    // two cells wide and one of a single cell. The runs of all rows go into one path, so
    // FillHatched hatches them in a single pass.
    for (int start = 0; start < g.nx;) {
      if (!std::isnan(g.At(start, row))) {
        ++start;
        continue;
      }
      int end = start + 1;
      while (end < g.nx && std::isnan(g.At(end, row))) ++end;
      cairo_rectangle(cr, m.left + start * w, m.top + row * h, (end - start) * w, h);
      any = true;
      start = end;
    }
  }
  if (any) {
    FillHatched(cr);
  } else {
    cairo_new_path(cr);
  }
}

// The cells as one image drawn with the nearest filter: each cell is one reading, exact, with
// nothing invented between readings (a PDF marks it not to be interpolated). An SVG viewer
// smooths an image however it is tagged, so there the cells are rectangles, run by run.
void DrawCells(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  const SurveyGrid& g = *page.grid;
  const bool vector = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_SVG;
  if (vector) {
    const double w = m.width() / g.nx;
    const double h = m.height() / g.ny;
    // Rectangles overlap by a hair, so that no seam of the background shows between them.
    const double seam = std::min(w, h) * 0.02;
    for (int row = 0; row < g.ny; ++row) {
      for (int start = 0; start < g.nx;) {
        const double first = g.At(start, row);
        if (std::isnan(first)) {
          ++start;
          continue;
        }
        const Rgb colour = CellColour(page, first);
        int end = start + 1;
        // The run is extended by colour, not by value, so in class mode a long stretch of one
        // class becomes a single rectangle.
        while (end < g.nx && !std::isnan(g.At(end, row)) &&
               CellColour(page, g.At(end, row)) == colour) {
          ++end;
        }
        // The seam reaches right and down, where the next run and the next row are painted over
        // it. Where a missing cell follows, HatchMissing covers it at the end.
        cairo_rectangle(cr, m.left + start * w, m.top + row * h, (end - start) * w + seam,
                        h + seam);
        SetColour(cr, colour);
        cairo_fill(cr);
        start = end;
      }
    }
  } else {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.nx, g.ny);
    // Cairo asks for a flush before the pixels are touched directly and for mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < g.ny; ++row) {
      // The stride is in bytes and may be more than 4 * nx, so the row is found on the byte
      // pointer before the cast to 32-bit pixels.
      auto* line =
          reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
      for (int column = 0; column < g.nx; ++column) {
        const double v = g.At(column, row);
        const Rgb c = std::isnan(v) ? kMissingGround : CellColour(page, v);
        // Red goes in bits 16 to 23, green in 8 to 15 and blue in the lowest eight: 255, 128, 0
        // becomes 0xFF8000.
        line[column] = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_translate(cr, m.left, m.top);
    // From here one unit is one cell, so the image, with its one pixel per cell, covers the map
    // exactly. The filter belongs to the source pattern and can be set only once the image is the
    // source.
    cairo_scale(cr, m.width() / g.nx, m.height() / g.ny);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, g.nx, g.ny);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
  }
  HatchMissing(cr, g, m);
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
    // The distance is taken from the last vertex kept, not from the one before, so small steps add
    // up: with steps of 0.3 points along x the first vertex is dropped and the second, at 0.6, is
    // kept. The last vertex is kept however close it lies, so that the line reaches its end and a
    // closed one still closes.
    if (i + 1 < n && std::fabs(x - last_x) < kMinStep && std::fabs(y - last_y) < kMinStep) {
      continue;
    }
    cairo_line_to(cr, x, y);
    last_x = x;
    last_y = y;
  }
}

double LineLength(const ContourLine& line, const MapPlacement& m) {
  double length = 0;
  // Measures in page points, scaling each axis by its own cell size, so that the result can be
  // compared with kLabelled. It counts all vertices, including those AppendLine drops.
  for (std::size_t i = 1; i < line.x.size(); ++i) {
    length +=
        std::hypot((line.x[i] - line.x[i - 1]) * m.cell_w, (line.y[i] - line.y[i - 1]) * m.cell_h);
  }
  return length;
}

// Remembers where labels went, in squares of a few points, so that no two overlap.
class LabelSpace {
 public:
  explicit LabelSpace(const MapPlacement& m)
      : left_(m.left),
        top_(m.top),
        columns_(static_cast<int>(m.width() / kSquare) + 1),
        rows_(static_cast<int>(m.height() / kSquare) + 1),
        taken_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), false) {}

  // Takes the box if it is free and inside the map.
  bool Take(double x0, double y0, double x1, double y1) {
    // Tested before the casts, which round towards zero: half a point left of the map, or -0.25
    // squares, would otherwise count as square 0.
    if (x0 < left_ || y0 < top_) return false;
    const int c0 = static_cast<int>((x0 - left_) / kSquare);
    const int c1 = static_cast<int>((x1 - left_) / kSquare);
    const int r0 = static_cast<int>((y0 - top_) / kSquare);
    const int r1 = static_cast<int>((y1 - top_) / kSquare);
    if (c1 >= columns_ || r1 >= rows_) return false;
    // Looks at every square before marking one, so a refused box leaves nothing taken. Both end
    // squares belong to the box: one from 3 to 9 points covers squares 1 to 4.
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
  static constexpr double kSquare = 2;
  std::size_t Index(int c, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(c);
  }
  double left_, top_;
  int columns_, rows_;
  // Has to stay declared after columns_ and rows_, since the constructor computes its size from
  // them.
  std::vector<bool> taken_;
};

// Puts the label of `line` at the vertex nearest to `fraction` of its points, or at the next
// free vertex on either side; true when it found room.
bool PlaceLabel(cairo_t* cr, LabelSpace& space, const ContourLine& line, const MapPlacement& m,
                const std::string& text, double fraction, std::size_t tries) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  const double w = e.x_advance;
  const double h = e.height;
  const std::size_t n = line.x.size();
  // With 100 vertices, a fraction of 0.5 and 8 tries, the start is vertex 49 and the step 6: it
  // tries 49, then 55 and 43, then 61 and 37, out to 91 and 7. With as many tries as vertices the
  // step is 1 and each vertex is within reach. The line must have at least one vertex, since n - 1
  // is unsigned.
  const std::size_t start = std::min(n - 1, static_cast<std::size_t>(fraction * (n - 1)));
  const std::size_t step = std::max<std::size_t>(1, n / (2 * std::max<std::size_t>(tries, 1)));
  for (std::size_t k = 0; k < tries && k * step < n; ++k) {
    for (int side : {1, -1}) {
      // At k = 0 both sides are the same vertex.
      if (k == 0 && side < 0) continue;
      const long i = static_cast<long>(start) + side * static_cast<long>(k * step);
      if (i < 0 || i >= static_cast<long>(n)) continue;
      const double x = m.CentreX(line.x[static_cast<std::size_t>(i)]);
      const double y = m.CentreY(line.y[static_cast<std::size_t>(i)]);
      if (space.Take(x - w / 2 - 1.5, y - h / 2 - 1.5, x + w / 2 + 1.5, y + h / 2 + 1.5)) {
        LabelText(cr, x, y, text, w, h);
        return true;
      }
    }
  }
  return false;
}

void DrawContours(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  cairo_save(cr);
  cairo_rectangle(cr, m.left, m.top, m.width(), m.height());
  cairo_clip(cr);
  // Bevel joins: at the page's sizes they look as round ones, and cost a fraction of their
  // time on the thousands of short segments of a rough survey.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  if (page.dense_lines) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  // One path per kind of line: a stroke per line would cost a PDF operator sequence and a
  // rasterizer pass each. The thresholds go on top.
  for (LineKind kind : {LineKind::kContour, LineKind::kPositive, LineKind::kNegative}) {
    // Gathers the lines of one kind in the path, whatever their level; StrokeStyled then draws and
    // clears it, so that the next kind starts from an empty path.
    for (const ContourLine& line : page.contours) {
      if (KindOf(line.level, page.thresholds) == kind) AppendLine(cr, line, m);
    }
    // In a mesh of lines a casing would only double the ink.
    StrokeStyled(cr, kind, !page.dense_lines);
  }

  // Labels come after all the strokes, so that their white boxes lie over the lines.
  LabelSpace space(m);
  constexpr double kLabelled = 60;  // a line at least this long carries a label
  // The thresholds first, so that the contour labels keep off theirs: a label on every long
  // enough piece, and on the longest piece of each threshold at least once.
  Font(cr, 7, true);
  for (double level : {page.thresholds.negative, page.thresholds.positive}) {
    const ContourLine* longest = nullptr;
    double longest_length = 0;
    bool labelled = false;
    for (const ContourLine& line : page.contours) {
      if (line.level != level) continue;
      const double length = LineLength(line, m);
      if (length > longest_length) {
        longest_length = length;
        longest = &line;
      }
      // Unlike ||, the |= evaluates its right side every time, so each long piece gets its own try
      // even after one was labelled.
      if (length >= kLabelled) labelled |= PlaceLabel(cr, space, line, m, TickText(level), 0.5, 8);
    }
    if (!labelled && longest != nullptr) {
      // No long piece took a label, so the longest piece is searched vertex by vertex. If no
      // vertex has room, the threshold stays without a label on the map.
      PlaceLabel(cr, space, *longest, m, TickText(level), 0.5, longest->x.size());
    }
  }
  Font(cr, 6.5);
  for (const ContourLine& line : page.contours) {
    if (KindOf(line.level, page.thresholds) != LineKind::kContour) continue;
    if (LineLength(line, m) < kLabelled) continue;
    // Three tries look at up to five vertices: of 60, numbers 29, 39, 19, 49 and 9. A contour that
    // finds no room there goes unlabelled.
    PlaceLabel(cr, space, line, m, TickText(line.level), 0.5, 3);
  }
  cairo_restore(cr);
}

void DrawMapAxes(cairo_t* cr, const SurveyPage& page, const MapPlacement& m) {
  const double width = m.width();
  const double height = m.height();
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, m.left, m.top, width, height);
  cairo_stroke(cr);
  Font(cr, 8);
  const GridGeometry& g = page.geometry;
  const int nx = page.survey_nx, ny = page.survey_ny;
  // The survey's cells may be fewer on the page than in the survey: positions go through the
  // survey's own columns and rows.
  const double column_w = width / nx, row_h = height / ny;
  const double x_low = g.X(0), x_high = g.X(nx - 1);
  const double y_low = g.y0, y_high = g.y0 + (ny - 1) * g.dy;
  // Readings lie at the centres of cells, hence the 0.5. With 10 columns on 200 points a column is
  // 20 wide; the first reading sits at left + 10 and the last at left + 190.
  auto px = [&](double x) { return m.left + ((x - g.x0) / g.dx + 0.5) * column_w; };
  // y grows upwards on the map but downwards on the page, so the offset is taken from the bottom
  // edge.
  auto py = [&](double y) { return m.top + height - ((y - g.y0) / g.dy + 0.5) * row_h; };
  // The ticks run from the first centre to the last, one cell short of the frame: 180 points for
  // those 10 columns.
  const double x_span = (nx - 1) * column_w;
  const double y_span = (ny - 1) * row_h;
  const auto x_ticks = FittingTicks(
      x_low, x_high, x_span, [&](double v) { return Width(cr, TickText(v)); }, 6);
  for (double x : x_ticks) {
    cairo_move_to(cr, px(x), m.top + height);
    cairo_line_to(cr, px(x), m.top + height + 4);
    cairo_stroke(cr);
    Text(cr, px(x), m.top + height + 13, TickText(x), Align::kCentre);
  }
  const auto y_ticks = FittingTicks(
      y_low, y_high, y_span, [](double) { return 8.0; }, 3);
  double widest = 0;
  for (double y : y_ticks) {
    cairo_move_to(cr, m.left, py(y));
    cairo_line_to(cr, m.left - 4, py(y));
    cairo_stroke(cr);
    Text(cr, m.left - 6, py(y) + 3, TickText(y), Align::kRight);
    widest = std::max(widest, Width(cr, TickText(y)));
  }
  const std::string unit = page.units.empty() ? "" : " (" + page.units + ")";
  Text(cr, m.left + width / 2, m.top + height + 25, "x" + unit, Align::kCentre);
  cairo_save(cr);
  // The title goes left of the widest y label, whatever its length, and is turned a quarter so
  // that it reads upwards.
  cairo_translate(cr, m.left - widest - 12, m.top + height / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "y" + unit, Align::kCentre);
  cairo_restore(cr);

  // The survey's start: a small triangle at row 1, column 1, outside the map's corner.
  const double cx = m.left, cy = m.top + height;
  cairo_move_to(cr, cx - 1, cy + 1);
  cairo_line_to(cr, cx - 7, cy + 1);
  cairo_line_to(cr, cx - 1, cy + 7);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void DrawOrientation(cairo_t* cr, const PageLayout& layout) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7.5);
  Text(cr, kMargin, layout.orientation,
       "\u25E3 Row 1, column 1 (the survey's start, the file's first reading) is the bottom left "
       "cell; rows run left to right, each next row above.");
}

void DrawColourBar(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  const ColourScale& scale = page.scale;
  auto y_of = [&](double v) {
    // Puts the high end at the top: on a scale of -600 to 0 and a bar 300 points high, -200 lies
    // 100 below the top and -350 lies 175 below. A value beyond the scale lands outside the bar,
    // so the bands are clamped and the threshold lines skipped there. The two ends of the scale
    // must differ.
    return bar.y + bar.height * (1 - (v - scale.low()) / (scale.high() - scale.low()));
  };
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7.5);
  Text(cr, bar.x, bar.y - 10, "mV");
  if (page.colours == ColourMode::kClasses) {
    // Three bands, each as tall as its share of the scale between the thresholds.
    const double t[] = {scale.high(), page.thresholds.positive, page.thresholds.negative,
                        scale.low()};
    const CorrosionClass classes[] = {CorrosionClass::kUnlikely, CorrosionClass::kUncertain,
                                      CorrosionClass::kLikely};
    for (int i = 0; i < 3; ++i) {
      // Neighbouring entries of t are the upper and lower edge of a band. A threshold beyond the
      // scale is clamped to the bar's end, and the band outside it shrinks to no height.
      const double top = std::clamp(y_of(t[i]), bar.y, bar.y + bar.height);
      const double bottom = std::clamp(y_of(t[i + 1]), bar.y, bar.y + bar.height);
      SetColour(cr, ClassColour(classes[i]));
      cairo_rectangle(cr, bar.x, top, bar.width, bottom - top);
      cairo_fill(cr);
    }
  } else {
    for (int i = 0; i < 256; ++i) {
      SetColour(cr, ColourScale::AtFraction(i / 255.0));
      // Strip 0 is the lowest. The extra 0.3 points reach down over the strip drawn before, so
      // that no gap shows between them.
      const double y0 = bar.y + bar.height * (1 - (i + 1) / 256.0);
      cairo_rectangle(cr, bar.x, y0, bar.width, bar.height / 256.0 + 0.3);
      cairo_fill(cr);
    }
  }
  // The ends point beyond the scale: readings past them take the end colours, and the count
  // of those is written beside the end.
  const Statistics& s = page.statistics;
  for (int end : {0, 1}) {
    const double y = end ? bar.y + bar.height : bar.y;
    const double tip = end ? y + 8 : y - 8;
    SetColour(cr, end ? ColourScale::AtFraction(0) : ColourScale::AtFraction(1));
    if (page.colours == ColourMode::kClasses) {
      SetColour(cr, ClassColour(end ? CorrosionClass::kLikely : CorrosionClass::kUnlikely));
    }
    cairo_move_to(cr, bar.x, y);
    cairo_line_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width / 2, tip);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.6);
  cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
  cairo_stroke(cr);
  const auto ticks = FittingTicks(
      scale.low(), scale.high(), bar.height, [](double) { return 7.5; }, 3);
  for (double v : ticks) {
    const double y = y_of(v);
    cairo_move_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width + 3, y);
    cairo_stroke(cr);
    Text(cr, bar.x + bar.width + 5, y + 2.5, TickText(v));
  }
  // An automatic scale is stretched to this survey's own readings, so the counts are written for a
  // fixed scale only.
  if (s.readings > 0 && !page.auto_scale) {
    const std::size_t beyond_low = page.beyond_low;
    const std::size_t beyond_high = page.beyond_high;
    Font(cr, 7);
    if (beyond_high > 0) {
      Text(cr, bar.x + bar.width + 5, bar.y - 4, std::to_string(beyond_high) + " beyond");
    }
    if (beyond_low > 0) {
      Text(cr, bar.x + bar.width + 5, bar.y + bar.height + 9,
           std::to_string(beyond_low) + " beyond");
    }
  }
  // Both thresholds, whether or not a reading lies near them, in their lines' styles.
  for (double t : {page.thresholds.positive, page.thresholds.negative}) {
    if (t < scale.low() || t > scale.high()) continue;
    cairo_move_to(cr, bar.x - 4, y_of(t));
    cairo_line_to(cr, bar.x + bar.width + 2, y_of(t));
    StrokeStyled(cr, KindOf(t, page.thresholds));
  }
}

// Which line is which, under the colour bar, and how a missing cell looks.
void DrawLegend(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  double y = bar.y + bar.height + 30;
  const double x = bar.x - 8;
  Font(cr, 7);
  // Draws one entry of the legend and moves y down for the next, so the order of the calls is the
  // order on the page.
  auto sample = [&](LineKind kind, const std::string& text) {
    cairo_move_to(cr, x, y - 2.5);
    cairo_line_to(cr, x + 22, y - 2.5);
    StrokeStyled(cr, kind);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, x + 26, y, text);
    y += 12;
  };
  sample(LineKind::kPositive, TickText(page.thresholds.positive) + " mV");
  sample(LineKind::kNegative, TickText(page.thresholds.negative) + " mV");
  sample(LineKind::kContour, "every " + TickText(page.interval) + " mV");
  cairo_rectangle(cr, x, y - 8, 22, 9);
  FillHatched(cr);
  // FillHatched has used up the path, so the box is laid again for its outline.
  cairo_rectangle(cr, x, y - 8, 22, 9);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
  Text(cr, x + 26, y, "missing");
  y += 12;
  Text(cr, x, y, "thresholds:");
  y += 9;
  Text(cr, x, y, "dashed " + TickText(page.thresholds.positive) + ",");
  y += 9;
  Text(cr, x, y, "solid " + TickText(page.thresholds.negative));
}

struct PlotRange {
  double low, high;
};

PlotRange PotentialRange(const SurveyPage& page) {
  const Statistics& s = page.statistics;
  // Widens the span of the thresholds to take in the readings, so both threshold marks lie inside
  // the plot. A survey without readings falls back on the thresholds alone: -350 and -200 give a
  // pad of 7.5 and a range of -357.5 to -192.5.
  double low = std::min(page.thresholds.negative, s.minimum.value_or(page.thresholds.negative));
  double high = std::max(page.thresholds.positive, s.maximum.value_or(page.thresholds.positive));
  // At least 5 mV on each side, which also keeps the range from shrinking to nothing: the plots
  // divide by high - low.
  const double pad = std::max((high - low) * 0.05, 5.0);
  return {low - pad, high + pad};
}

void PotentialAxis(cairo_t* cr, const Rect& box, PlotRange r) {
  // The same formula stands in ThresholdMarks, DrawHistogram and DrawCumulative. All of them must
  // be given the same range and box, or the marks and bars would not agree with the axis.
  auto px = [&](double v) { return box.x + box.width * (v - r.low) / (r.high - r.low); };
  Font(cr, 7.5);
  const auto ticks = FittingTicks(
      r.low, r.high, box.width, [&](double v) { return Width(cr, TickText(v)); }, 6);
  for (double v : ticks) {
    cairo_move_to(cr, px(v), box.y + box.height);
    cairo_line_to(cr, px(v), box.y + box.height + 3);
    cairo_stroke(cr);
    Text(cr, px(v), box.y + box.height + 11, TickText(v), Align::kCentre);
  }
  Text(cr, box.x + box.width / 2, box.y + box.height + 21, "potential (mV)", Align::kCentre);
}

void ThresholdMarks(cairo_t* cr, const SurveyPage& page, const Rect& box, PlotRange r) {
  auto px = [&](double v) { return box.x + box.width * (v - r.low) / (r.high - r.low); };
  for (double t : {page.thresholds.positive, page.thresholds.negative}) {
    cairo_move_to(cr, px(t), box.y);
    cairo_line_to(cr, px(t), box.y + box.height);
    const LineKind kind = KindOf(t, page.thresholds);
    if (kind == LineKind::kPositive) cairo_set_dash(cr, kDash, 2, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

void VerticalTitle(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_save(cr);
  // Moving the origin first makes (x, y) the point the text turns about and is centred on.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, text, Align::kCentre);
  cairo_restore(cr);
}

void DrawHistogram(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, box.x, box.y - 8, "Histogram (bins of " + TickText(page.histogram.width) + " mV)");
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_stroke(cr);
  const PlotRange r = PotentialRange(page);
  PotentialAxis(cr, box, r);
  const Histogram& h = page.histogram;
  std::size_t most = 0;
  for (std::size_t c : h.counts) most = std::max(most, c);
  const auto ticks = FittingTicks(
      0, std::max<double>(most, 1), box.height, [](double) { return 7.5; }, 4);
  // Without readings `most` is 0, and using 1 instead keeps py from dividing by zero. The axis is
  // then raised to the last tick if that lies above the tallest bar.
  double top = std::max<double>(most, 1);
  if (!ticks.empty()) top = std::max(top, ticks.back());
  auto px = [&](double v) { return box.x + box.width * (v - r.low) / (r.high - r.low); };
  auto py = [&](double c) { return box.y + box.height * (1 - c / top); };
  double widest = 0;
  for (double t : ticks) {
    // Counts are whole numbers, so a tick at 0.5 would mean nothing.
    if (t != std::floor(t)) continue;
    cairo_move_to(cr, box.x, py(t));
    cairo_line_to(cr, box.x - 3, py(t));
    cairo_stroke(cr);
    Text(cr, box.x - 5, py(t) + 2.5, TickText(t), Align::kRight);
    widest = std::max(widest, Width(cr, TickText(t)));
  }
  VerticalTitle(cr, box.x - widest - 10, box.y + box.height / 2, "readings");
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    if (h.counts[i] == 0) continue;
    const double low = h.start + static_cast<double>(i) * h.width;
    const double mid = low + h.width / 2;
    // The middle of the bin picks the colour, since an edge can fall right on a threshold. With
    // bins of 50 starting at -400, bin 2 runs from -300 to -250 and is coloured as -275.
    SetColour(cr, page.colours == ColourMode::kClasses ? ClassColour(ClassOf(mid, page.thresholds))
                                                       : page.scale.At(mid));
    // Cut to the box, because an outer bin can be wider than the pad of the range and reach past
    // the frame.
    const double x0 = std::max(px(low), box.x), x1 = std::min(px(low + h.width), box.x + box.width);
    cairo_rectangle(cr, x0, py(static_cast<double>(h.counts[i])), x1 - x0,
                    box.y + box.height - py(static_cast<double>(h.counts[i])));
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
  }
  // Drawn after the bars, which would otherwise cover the marks.
  ThresholdMarks(cr, page, box, r);
  if (h.counts.empty()) {
    Font(cr, 7.5);
    Text(cr, box.x + box.width / 2, box.y + box.height / 2, "no readings", Align::kCentre);
  }
}

void DrawCumulative(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, box.x, box.y - 8,
       page.probability ? "Cumulative frequency (normal probability)" : "Cumulative frequency");
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_stroke(cr);
  const PlotRange r = PotentialRange(page);
  PotentialAxis(cr, box, r);
  auto px = [&](double v) { return box.x + box.width * (v - r.low) / (r.high - r.low); };
  // On the probability axis the percentages lie at their normal quantiles, cut at 0.1 and
  // 99.9 %.
  constexpr double kZ = 3.0902323061678132;  // the quantile of 99.9 %
  auto py = [&](double percent) {
    if (!page.probability) return box.y + box.height * (1 - percent / 100);
    // The inner clamp keeps the quantile finite, as 0 and 100 % have none that is; the outer one
    // keeps a rounding error at the ends inside the box. 50 % has z = 0 and lies halfway up.
    const double z = std::clamp(NormalQuantile(std::clamp(percent / 100, 0.001, 0.999)), -kZ, kZ);
    return box.y + box.height * (1 - (z + kZ) / (2 * kZ));
  };
  Font(cr, 7.5);
  const std::vector<double> percent_ticks = page.probability
                                                ? std::vector<double>{0.1, 1, 10, 50, 90, 99, 99.9}
                                                : std::vector<double>{0, 25, 50, 75, 100};
  for (double p : percent_ticks) {
    cairo_move_to(cr, box.x, py(p));
    cairo_line_to(cr, box.x - 3, py(p));
    cairo_stroke(cr);
    Text(cr, box.x - 5, py(p) + 2.5, TickText(p), Align::kRight);
  }
  VerticalTitle(cr, box.x - 26, box.y + box.height / 2, "% at or below");
  ThresholdMarks(cr, page, box, r);
  if (page.cumulative.empty()) {
    Text(cr, box.x + box.width / 2, box.y + box.height / 2, "no readings", Align::kCentre);
    return;
  }
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.2);
  if (page.probability) {
    // Each distinct reading at the middle of its step, (i - 0.5) / n: a normal population is
    // then a straight line.
    const double n = static_cast<double>(page.statistics.readings);
    double previous = 0;
    bool first = true;
    for (const CumulativePoint& p : page.cumulative) {
      // Averages the percentages before and after this reading's step. Four distinct readings
      // stand at 25, 50, 75 and 100 % and are drawn at 12.5, 37.5, 62.5 and 87.5. The clamp stops
      // half a reading short of either end, here at 12.5 and 87.5 %.
      const double middle = (previous + p.percent) / 2;
      const double percent = n > 0 ? std::clamp(middle, 50 / n, 100 - 50 / n) : middle;
      if (first) {
        cairo_move_to(cr, px(p.potential), py(percent));
      } else {
        cairo_line_to(cr, px(p.potential), py(percent));
      }
      first = false;
      previous = p.percent;
    }
    cairo_stroke(cr);
    return;
  }
  double previous = 0;
  // Builds a staircase: it runs level at the previous percentage as far as the next reading, then
  // straight up to that reading's own. It begins at 0 on the first reading, not at the left edge.
  cairo_move_to(cr, px(page.cumulative.front().potential), py(0));
  for (const CumulativePoint& p : page.cumulative) {
    cairo_line_to(cr, px(p.potential), py(previous));
    cairo_line_to(cr, px(p.potential), py(p.percent));
    previous = p.percent;
  }
  // Carries the line on to the right edge, since at any potential past the last reading 100 % lie
  // at or below.
  cairo_line_to(cr, px(r.high), py(100));
  cairo_stroke(cr);
}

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
  double y = r.y + 14;
  for (const auto& [label, value] : rows) {
    Text(cr, r.x, y, label);
    Text(cr, r.x + r.width, y, value, Align::kRight);
    y += 10.5;
  }
}

std::string CountText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " reading" : " readings");
}

void DrawClasses(cairo_t* cr, const SurveyPage& page, const Rect& r) {
  const Statistics& s = page.statistics;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, r.x, r.y, "Classes");
  const Thresholds& t = page.thresholds;
  const std::string ranges[] = {
      "more positive than " + Number(t.positive, 0) + " mV",
      Number(t.positive, 0) + " to " + Number(t.negative, 0) + " mV",
      "more negative than " + Number(t.negative, 0) + " mV",
  };
  double y = r.y + 14;
  // One index runs over kClasses, ranges, counts and shares, so all four must keep the same order,
  // from the most positive class to the most negative.
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    if (page.colours == ColourMode::kClasses) {
      SetColour(cr, ClassColour(kClasses[i]));
      cairo_rectangle(cr, r.x, y - 7, 7, 7);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    const double indent = page.colours == ColourMode::kClasses ? 10 : 0;
    Font(cr, 8, true);
    Text(cr, r.x + indent, y, ranges[i]);
    const double range_width = Width(cr, ranges[i]);
    Font(cr, 8);
    const std::string share =
        s.shares ? CountText(s.counts[i]) + ", " + ShareText((*s.shares)[i], s.counts[i]) : "n/a";
    const double share_width = Width(cr, share);
    const std::string meaning(ClassMeaning(kClasses[i]));
    // The count stays on the range's line only if both fit with 6 points between them: in a block
    // 150 wide, 10 + 90 + 6 + 40 = 146 fits, while a share 50 wide does not. Either way a class
    // takes 23 points, so the height of the block does not depend on the numbers.
    if (indent + range_width + 6 + share_width <= r.width) {
      Text(cr, r.x + r.width, y, share, Align::kRight);
      Font(cr, 7);
      Text(cr, r.x + indent + 6, y + 9, meaning);
    } else {
      // A count of many digits goes under the range, beside a shortened meaning.
      Font(cr, 7.5);
      Text(cr, r.x + r.width, y + 9, share, Align::kRight);
      // The share is measured again because the font has gone from 8 to 7.5 points since
      // share_width was taken.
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
    y += 7.4;
    Text(cr, c1, y, Number(w.value, 0), Align::kRight);
    Text(cr, c2, y, TickText(page.geometry.X(w.column)), Align::kRight);
    Text(cr, c3, y, TickText(page.geometry.Y(w.row, page.survey_ny)), Align::kRight);
    // Grid rows count from 0 at the top, the printed ones from 1 at the bottom: of 20 rows, row 19
    // is printed as 1 and row 0 as 20.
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

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) {
    // Skipping empty parts keeps a missing fact from leaving a separator behind: "" and "Element:
    // pier" give "Element: pier" alone.
    if (p.empty()) continue;
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

constexpr std::size_t kMostWarningLines = 5;
constexpr double kWarningLine = 10;

// Shared by DrawWarnings and LayoutOf, which have to agree on the height of the box.
std::size_t WarningLines(std::size_t warnings) { return std::min(warnings, kMostWarningLines); }

// The warnings boxed under the heading, from `top`. At most kMostWarningLines lines: the rest
// is counted, since standard error and --json hold them all.
void DrawWarnings(cairo_t* cr, const std::vector<std::string>& warnings, double top) {
  if (warnings.empty()) return;
  Font(cr, 7.5);
  const std::size_t lines = WarningLines(warnings.size());
  // The last line goes to the count when not all warnings fit: of 8, four are printed and the
  // fifth line says "and 4 more warnings". With 6 it says 2, so the rest is never a single warning
  // and the plural holds.
  const std::size_t shown = lines < warnings.size() ? lines - 1 : lines;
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

constexpr double kFactLine = 11;
constexpr double kFactsTop = kMargin + 28;

// The lines of the survey's facts under the title.
std::vector<std::string> HeadingLines(const SurveyPage& page) {
  // Each entry is one printed line, and their number decides where the layout below begins. The
  // lambda drops empty texts, so a survey with neither structure nor element loses that line
  // instead of leaving a gap.
  const Statistics& s = page.statistics;
  std::vector<std::string> lines;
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
  const std::string contours = page.contour_note.empty()
                                   ? "Contours every " + TickText(page.interval) + " mV"
                                   : "No contours: " + page.contour_note;
  line("Colours: " + ScaleText(page) + "    " + contours);
  if (!page.map_note.empty()) line("Map: " + page.map_note);
  if (!page.contour_thinned.empty()) line("Contours: " + page.contour_thinned);
  return lines;
}

void DrawHeading(cairo_t* cr, const SurveyPage& page) {
  const double width = kPageWidth - 2 * kMargin;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 13, true);
  Text(cr, kMargin, kMargin + 12, ShortPath(cr, page.name, width));
  Font(cr, 8.5);
  double y = kFactsTop;
  for (const std::string& text : HeadingLines(page)) {
    // Cut to the width, not wrapped: a second line here would run into what the layout has put
    // below.
    Text(cr, kMargin, y, Fit(cr, text, width));
    y += kFactLine;
  }
}

}  // namespace

PageLayout LayoutOf(std::size_t heading_lines, std::size_t warnings) {
  // The -6 and the height of the box repeat the sums in DrawReportPage and DrawWarnings and have
  // to change with them. For seven heading lines and two warnings, 77 - 6 = 71, plus 26 for the
  // box, is 97 below kFactsTop; the layout starts 20 lower, at 117.
  double top = kFactsTop + kFactLine * static_cast<double>(heading_lines) - 6;
  if (warnings > 0) top += kWarningLine * static_cast<double>(WarningLines(warnings)) + 6;
  return ReportPageLayout(top + 20);
}

// Counts by building the lines, so the number cannot differ from what DrawHeading prints.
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

void DrawReportPage(cairo_t* cr, const SurveyPage& page) {
  // The whole page is painted white first, since an RGB24 image starts out black.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawHeading(cr, page);
  const std::size_t heading_lines = HeadingLines(page).size();
  DrawWarnings(cr, page.warnings, kFactsTop + kFactLine * static_cast<double>(heading_lines) - 6);
  const PageLayout layout = LayoutOf(heading_lines, page.warnings.size());

  // page.grid must not be null. A grid without cells is allowed: it gets a note in place of the
  // map, and the charts and tables are still drawn.
  const SurveyGrid& grid = *page.grid;
  if (grid.nx > 0 && grid.ny > 0) {
    const GridGeometry& g = page.geometry;
    const MapPlacement survey =
        FitMap(page.survey_nx, page.survey_ny, layout.map_area, g.dy / g.dx);
    // Two divisions of the same frame: `survey` into the survey's cells, which the contours and
    // axes use, and `drawn` into the cells of the grid at hand, which may be fewer. On a frame 500
    // points wide, 1000 survey columns are 0.5 wide each and a grid of 250 columns gets cells of
    // 2. The sizes are read from `survey` because the counts in `drawn` have already been changed.
    MapPlacement drawn = survey;
    drawn.nx = grid.nx;
    drawn.ny = grid.ny;
    drawn.cell_w = survey.width() / grid.nx;
    drawn.cell_h = survey.height() / grid.ny;
    DrawCells(cr, page, drawn);
    DrawContours(cr, page, survey);
    DrawMapAxes(cr, page, survey);
    DrawOrientation(cr, layout);
  } else {
    const Rect& a = layout.map_area;
    cairo_set_source_rgb(cr, 0, 0, 0);
    Font(cr, 10);
    Text(cr, a.x + a.width / 2, a.y + a.height / 2, "the grid has no cells", Align::kCentre);
  }
  DrawColourBar(cr, page, layout.colour_bar);
  DrawLegend(cr, page, layout.colour_bar);
  DrawHistogram(cr, page, layout.histogram);
  DrawCumulative(cr, page, layout.cumulative);
  DrawStatistics(cr, page, layout.statistics);
  DrawClasses(cr, page, layout.classes);
  DrawWorst(cr, page, layout.worst);
  DrawFooter(cr, page.footer, layout.footer);
}

namespace {

constexpr double kOverviewTop = 120;
constexpr double kOverviewRow = 11;
constexpr double kOverviewBottom = 805;

// The overview's lines in order: a row per survey, then the warnings of each.
struct OverviewLine {
  // Points into the caller's rows, so a layout must not outlive them.
  const OverviewRow* row = nullptr;  // a table row
  std::string warning;               // or a warning
  bool heading = false;              // or the heading of the warnings
};

std::vector<std::vector<OverviewLine>> OverviewLayout(const std::vector<OverviewRow>& rows) {
  std::vector<OverviewLine> lines;
  for (const OverviewRow& r : rows) lines.push_back({&r, "", false});
  bool any = false;
  for (const OverviewRow& r : rows) any = any || !r.warnings.empty();
  if (any) {
    lines.push_back({nullptr, "", true});
    for (const OverviewRow& r : rows) {
      for (const std::string& w : r.warnings) lines.push_back({nullptr, w, false});
    }
  }
  // (805 - 120) / 11 rounds down to 62 lines a page. These take 682 of the 685 points, and the 3
  // left over hold the 2 extra points of the warnings' heading.
  const auto per_page = static_cast<std::size_t>((kOverviewBottom - kOverviewTop) / kOverviewRow);
  // Starts with one page, so that a run without surveys still has a page to draw. With 60 surveys
  // and 5 warnings there are 66 lines, counting the heading: 62 on the first page and 4 on the
  // second.
  std::vector<std::vector<OverviewLine>> pages(1);
  for (const OverviewLine& l : lines) {
    if (pages.back().size() == per_page) pages.emplace_back();
    pages.back().push_back(l);
  }
  return pages;
}

}  // namespace

int OverviewPages(const std::vector<OverviewRow>& rows) {
  // Uses the same split as DrawOverviewPage, so the index there runs from 0 to this number less
  // one.
  return static_cast<int>(OverviewLayout(rows).size());
}

void DrawOverviewPage(cairo_t* cr, const std::vector<OverviewRow>& rows, int index,
                      const std::string& scale_text, const std::string& thresholds_text,
                      const PageFooter& footer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 13, true);
  Text(cr, kMargin, kMargin + 12,
       "Overview: " + std::to_string(rows.size()) + (rows.size() == 1 ? " survey" : " surveys"));
  Font(cr, 8.5);
  Text(cr, kMargin, kMargin + 28, thresholds_text);
  Text(cr, kMargin, kMargin + 39, "Colours on every page: " + scale_text);
  Text(cr, kMargin, kMargin + 50,
       "Classes: readings and share of the readings in each, as on every page");

  // Columns: file, structure / element, readings, missing, min, median, max, then the classes;
  // the numbers by their right edges.
  const double x_file = kMargin, x_facts = kMargin + 100, x_numbers = kMargin + 190;
  const double numbers[] = {262, 297, 330, 365, 398};
  const double classes[] = {455, 508, kPageWidth - kMargin};
  double y = kOverviewTop - 12;
  Font(cr, 7, true);
  Text(cr, x_file, y, "file");
  Text(cr, x_facts, y, "structure, element");
  const char* heads[] = {"readings", "missing", "min", "median", "max"};
  for (int i = 0; i < 5; ++i) Text(cr, numbers[i], y, heads[i], Align::kRight);
  const char* class_heads[] = {"unlikely", "uncertain", "likely"};
  for (int i = 0; i < 3; ++i) Text(cr, classes[i], y, class_heads[i], Align::kRight);
  cairo_set_line_width(cr, 0.6);
  cairo_move_to(cr, kMargin, y + 3);
  cairo_line_to(cr, kPageWidth - kMargin, y + 3);
  cairo_stroke(cr);

  const auto pages = OverviewLayout(rows);
  // The title and the column heads are drawn by now. An index outside the layout leaves a page
  // with those alone, without rows or footer.
  if (index < 0 || index >= static_cast<int>(pages.size())) return;
  y = kOverviewTop;
  for (const OverviewLine& l : pages[static_cast<std::size_t>(index)]) {
    if (l.heading) {
      Font(cr, 9, true);
      Text(cr, kMargin, y + 4, "Warnings");
      y += kOverviewRow + 2;
      continue;
    }
    if (l.row == nullptr) {
      Font(cr, 7.5);
      Text(cr, kMargin, y, Fit(cr, l.warning, kPageWidth - 2 * kMargin));
      y += kOverviewRow;
      continue;
    }
    const OverviewRow& r = *l.row;
    const Statistics& s = r.statistics;
    // A bold name marks a survey that has warnings, which are listed after the table. The font is
    // set before ShortPath, which measures the bold letters.
    Font(cr, 7, !r.warnings.empty());
    Text(cr, x_file, y, ShortPath(cr, r.name, x_facts - x_file - 6));
    Font(cr, 7);
    Text(cr, x_facts, y, Fit(cr, Joined({r.structure, r.element}, ", "), x_numbers - x_facts - 6));
    const std::string values[] = {std::to_string(s.readings), std::to_string(s.missing),
                                  OptionalNumber(s.minimum), OptionalNumber(s.median),
                                  OptionalNumber(s.maximum)};
    for (int i = 0; i < 5; ++i) Text(cr, numbers[i], y, values[i], Align::kRight);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string text =
          s.shares ? std::to_string(s.counts[i]) + ", " + ShareText((*s.shares)[i], s.counts[i])
                   : "-";
      Text(cr, classes[i], y, text, Align::kRight);
    }
    y += kOverviewRow;
  }
  // A fixed place, 25 points below kOverviewBottom, so that a full page of rows does not reach it.
  DrawFooter(cr, footer, 830);
}

}  // namespace halfcell::report
