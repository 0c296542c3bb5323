#include "tools/report/draw/page_html_map.h"

#include <cairo.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/html_text.h"
#include "tools/report/draw/layout.h"
#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_html_markup.h"
#include "tools/report/draw/page_map.h"
#include "tools/report/draw/page_text.h"
#include "tools/report/read/report_error.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report::html {
namespace {

using namespace drawing;

// The map's frame in CSS pixels: the map fitted in the square below, with room on its left
// and below for the axes.
constexpr Rect kMapArea = {58, 14, 500, 500};
constexpr double kFrameWidth = 572;
constexpr double kAxisRoom = 40;

// The blocks of a large map as a PNG, a pixel per block.
// In the class colours a block takes the class of its most negative classified reading, as on
// the PDF page, and the grey of no class where it holds none (+infinity here).
std::string BlocksPng(const SurveyPage& page, bool classes) {
  SurveyGrid shown = *page.grid;
  if (classes && page.class_cells.size() == shown.cells.size()) {
    for (std::size_t i = 0; i < shown.cells.size(); ++i) {
      if (std::isnan(shown.cells[i])) continue;
      shown.cells[i] = std::isnan(page.class_cells[i]) ? HUGE_VAL : page.class_cells[i];
    }
  }
  cairo_surface_t* image = CellImage(shown, [&](double v) {
    return std::isnan(v)   ? kMissingGround
           : !classes      ? page.scale.At(v)
           : v == HUGE_VAL ? kNoClassColour
                           : ClassColour(ClassOf(v, page.thresholds));
  });
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(image, Append, &png);
  cairo_surface_destroy(image);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ReportError(std::string("drawing the map: ") + cairo_status_to_string(status));
  }
  return png;
}

// The survey's readings, row by row from the top, as little-endian singles (NaN where
// missing), in base64: what the tooltip of a map drawn in blocks reads.
std::string ReadingsArray(const SurveyGrid& g) {
  std::string bytes;
  bytes.reserve(g.cells.size() * 4);
  for (double v : g.cells) {
    const float f = std::isnan(v) ? std::nanf("") : static_cast<float>(v);
    std::uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((word >> shift) & 0xff);
  }
  return Base64(bytes);
}

// The style class of a cell's colour, appended: "k" and its entry in the scale's table (the
// entry ColourScale::At takes), or "c" and its class, so that a cell names its colour in a few
// bytes (HtmlStyle holds the colours); "c3" is the grey of a reading in no class.
void AppendColourClass(std::string& out, const SurveyPage& page, double v, bool classified) {
  char text[8];
  if (page.colours == ColourMode::kByClass) {
    out += 'c';
    out +=
        classified ? static_cast<char>('0' + static_cast<int>(ClassOf(v, page.thresholds))) : '3';
    return;
  }
  double t = (v - page.scale.low()) / (page.scale.high() - page.scale.low());
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  out += 'k';
  out.append(text, std::to_chars(text, text + sizeof text, std::lround(t * 255)).ptr);
}

// A row of cells is a group placed at its row, so that each cell holds only its column.
void AppendCells(std::string& out, const HtmlSurvey& s, const std::string& id) {
  const SurveyPage& page = s.page;
  const SurveyGrid& g = *s.cells;
  std::vector<bool> marked(g.cells.size());
  for (std::uint64_t i : s.marked) {
    if (i < marked.size()) marked[i] = true;
  }
  // A page of many cells is mostly this loop: it appends in place, without temporaries.
  out.reserve(out.size() + static_cast<std::size_t>(g.nx) * g.ny * 84);
  const std::string missing = " class=\"m\" fill=\"url(#" + id + "-hatch)\"";
  char text[32];
  auto append = [&](auto number) {
    out.append(text, std::to_chars(text, text + sizeof text, number).ptr);
  };
  for (int row = 0; row < g.ny; ++row) {
    out += "<g transform=\"translate(0 ";
    append(row);
    out += ")\">";
    for (int column = 0; column < g.nx; ++column) {
      const double v = g.At(column, row);
      const SurveyPlace place = SurveyPlaceOf(column, row);
      // Unquoted: every value here is a number or a style name, which the HTML parser takes
      // whole, and a page of many cells is smaller by a ninth.
      out += "<rect x=";
      append(column);
      if (std::isnan(v)) {
        out += missing;
      } else {
        out += " class=";
        const std::size_t index = static_cast<std::size_t>(row) * g.nx + column;
        AppendColourClass(out, page, v, !marked[index] && !s.doubt.Doubtful(v));
      }
      out += " data-row=";
      append(place.row);
      out += " data-column=";
      append(place.column);
      if (std::isnan(v)) {
        out += " data-value=\"\" />";
      } else {
        out += " data-value=";
        append(static_cast<float>(v));
        out += " />";
      }
    }
    out += "</g>\n";
  }
}

// The missing blocks of a map drawn as an image, hatched over it in survey cells.
std::string MissingBlocks(const SurveyPage& page, const std::string& id) {
  const SurveyGrid& g = *page.grid;
  const double w = static_cast<double>(page.survey_nx) / g.nx;
  const double h = static_cast<double>(page.survey_ny) / g.ny;
  std::string out;
  ForEachMissingRun(g, [&](int row, int start, int end) {
    out += "<rect class=\"m\" x=\"" + Coordinate(start * w) + "\" y=\"" + Coordinate(row * h) +
           "\" width=\"" + Coordinate((end - start) * w) + "\" height=\"" + Coordinate(h) +
           "\" fill=\"url(#" + id + "-hatch)\"/>";
  });
  return out;
}

void AppendPoint(std::string& d, char command, double x, double y) {
  d += command;
  d += Coordinate(x);
  d += ' ';
  d += Coordinate(y);
}

// The contour lines in the map's units (a cell is 1 by 1, its centre at +0.5), vertices
// closer than a twentieth of a cell to the last one kept left out.
std::string ContourPaths(const SurveyPage& page, bool thresholds) {
  std::string out;
  for (const ContourLine& line : page.contours) {
    const LineKind kind = KindOf(line.level, page.thresholds);
    if ((kind == LineKind::kContour) == thresholds || line.x.empty()) continue;
    std::string d;
    AppendPoint(d, 'M', line.x[0] + 0.5, line.y[0] + 0.5);
    double last_x = line.x[0], last_y = line.y[0];
    for (std::size_t i = 1; i < line.x.size(); ++i) {
      if (i + 1 < line.x.size() && std::fabs(line.x[i] - last_x) < 0.05 &&
          std::fabs(line.y[i] - last_y) < 0.05) {
        continue;
      }
      AppendPoint(d, 'L', line.x[i] + 0.5, line.y[i] + 0.5);
      last_x = line.x[i];
      last_y = line.y[i];
    }
    const char* css = kind == LineKind::kContour    ? "line"
                      : kind == LineKind::kPositive ? "line positive"
                                                    : "line negative";
    out += "<path" + Attribute("class", css) + Attribute("data-level", TickText(line.level)) +
           " d=\"" + d + "\"/>\n";
  }
  return out;
}

// The PDF page's labels and rings, in the map's units: each label's box covers the cells it
// covers on the PDF page, so that it lies off the same active cells there as here. `pdf`
// places the cells on the PDF page, where the labels were planned.
std::string Labels(const SurveyPage& page, const MapPlacement& pdf, bool thresholds) {
  std::string out;
  for (const SurveyPage::Label& label : page.labels) {
    if (label.threshold != thresholds) continue;
    const double x = label.column + 0.5, y = label.row + 0.5;
    const double font = (label.threshold ? 7 : 6.5) / pdf.cell_h;
    out += "<g class=\"label\"><rect x=\"" + Coordinate(x - (label.width / 2 + 1) / pdf.cell_w) +
           "\" y=\"" + Coordinate(y - (label.height / 2 + 1) / pdf.cell_h) + "\" width=\"" +
           Coordinate((label.width + 2) / pdf.cell_w) + "\" height=\"" +
           Coordinate((label.height + 2) / pdf.cell_h) + "\"/><text x=\"" + Coordinate(x) +
           "\" y=\"" + Coordinate(y + label.height / 2 / pdf.cell_h) + "\" font-size=\"" +
           Coordinate(font) + "\" textLength=\"" + Coordinate(label.width / pdf.cell_w) +
           "\" lengthAdjust=\"spacingAndGlyphs\">" + HtmlEscaped(label.text) + "</text></g>";
  }
  return out;
}

std::string Rings(const SurveyPage& page, const MapPlacement& pdf) {
  const double radius = std::max(std::hypot(pdf.cell_w, pdf.cell_h) / 2 + 1.5, 3.5);
  std::string out;
  for (const SurveyPage::Mark& mark : page.marks) {
    out += "<ellipse" + Attribute("cx", Coordinate(mark.column + 0.5)) +
           Attribute("cy", Coordinate(mark.row + 0.5)) +
           Attribute("rx", Coordinate(radius / pdf.cell_w)) +
           Attribute("ry", Coordinate(radius / pdf.cell_h)) +
           Attribute("data-row", std::to_string(SurveyPlaceOf(mark.column, mark.row).row)) +
           Attribute("data-column", std::to_string(SurveyPlaceOf(mark.column, mark.row).column)) +
           "/>";
  }
  return out;
}

// Ticks and frame of the map; the script redraws the ticks for what a zoom shows.
std::string MapAxes(const SurveyPage& page, const MapPlacement& m) {
  const GridGeometry& g = page.geometry;
  const int nx = page.survey_nx, ny = page.survey_ny;
  std::string out = "<g class=\"ticks\">";
  for (double x : NiceTicks(g.X(0), g.X(nx - 1), std::max(2, static_cast<int>(m.width() / 70)))) {
    const double px = m.left + ((x - g.x0) / g.dx + 0.5) * m.cell_w;
    out += "<line x1=\"" + Coordinate(px) + "\" x2=\"" + Coordinate(px) + "\" y1=\"" +
           Coordinate(m.top + m.height()) + "\" y2=\"" + Coordinate(m.top + m.height() + 4) +
           "\"/><text class=\"tx\" x=\"" + Coordinate(px) + "\" y=\"" +
           Coordinate(m.top + m.height() + 15) + "\">" + TickText(x) + "</text>";
  }
  for (double y :
       NiceTicks(g.y0, g.y0 + (ny - 1) * g.dy, std::max(2, static_cast<int>(m.height() / 50)))) {
    const double py = m.top + ((ny - 1 - (y - g.y0) / g.dy) + 0.5) * m.cell_h;
    out += "<line x1=\"" + Coordinate(m.left - 4) + "\" x2=\"" + Coordinate(m.left) + "\" y1=\"" +
           Coordinate(py) + "\" y2=\"" + Coordinate(py) + "\"/><text class=\"ty\" x=\"" +
           Coordinate(m.left - 6) + "\" y=\"" + Coordinate(py + 4) + "\">" + TickText(y) +
           "</text>";
  }
  out += "</g>";
  const std::string unit = page.units.empty() ? "" : " (" + page.units + ")";
  out += "<text class=\"title-x\" x=\"" + Coordinate(m.left + m.width() / 2) + "\" y=\"" +
         Coordinate(m.top + m.height() + 32) + "\">" + HtmlEscaped("x" + unit) + "</text>";
  out += "<text class=\"title-y\" transform=\"translate(12 " + Coordinate(m.top + m.height() / 2) +
         ") rotate(-90)\">" + HtmlEscaped("y" + unit) + "</text>";
  out += "<rect class=\"frame\" x=\"" + Coordinate(m.left) + "\" y=\"" + Coordinate(m.top) +
         "\" width=\"" + Coordinate(m.width()) + "\" height=\"" + Coordinate(m.height()) + "\"/>";
  // The survey's start, as on the PDF page: a triangle pointing at row 1, column 1.
  const double cx = m.left, cy = m.top;
  out += "<path class=\"start\" d=\"M" + Coordinate(cx - 1) + " " + Coordinate(cy - 1) + "L" +
         Coordinate(cx - 7) + " " + Coordinate(cy - 1) + "L" + Coordinate(cx - 1) + " " +
         Coordinate(cy - 7) + "Z\"/>";
  return out;
}

}  // namespace

void AppendMap(std::string& out, const HtmlSurvey& s, const std::string& id) {
  const SurveyPage& page = s.page;
  const int nx = page.survey_nx, ny = page.survey_ny;
  const GridGeometry& g = page.geometry;
  const MapPlacement m = FitMap(nx, ny, kMapArea, g.dy / g.dx);
  const double frame_height = m.top + m.height() + kAxisRoom;
  const bool cells = static_cast<long>(nx) * ny <= kMostHtmlCells;
  const std::string box = "0 0 " + std::to_string(nx) + " " + std::to_string(ny);
  out += "<svg class=\"frame-svg\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         Coordinate(kFrameWidth) + " " + Coordinate(frame_height) + "\" width=\"" +
         Coordinate(kFrameWidth) + "\" height=\"" + Coordinate(frame_height) + "\"" +
         Attribute("data-left", Coordinate(m.left)) + Attribute("data-top", Coordinate(m.top)) +
         Attribute("data-width", Coordinate(m.width())) +
         Attribute("data-height", Coordinate(m.height())) + ">\n";
  out +=
      "<svg class=\"map\" tabindex=\"0\" role=\"img\" aria-label=\"potential map: point at a "
      "cell, or use the arrow keys, for its reading\" preserveAspectRatio=\"none\" x=\"" +
      Coordinate(m.left) + "\" y=\"" + Coordinate(m.top) + "\" width=\"" + Coordinate(m.width()) +
      "\" height=\"" + Coordinate(m.height()) + "\" viewBox=\"" + box + "\">\n";
  out += "<defs><pattern id=\"" + id +
         "-hatch\" patternUnits=\"userSpaceOnUse\" width=\"0.5\" height=\"0.5\"><rect "
         "width=\"0.5\" height=\"0.5\" fill=\"" +
         HtmlColour(kMissingGround) + "\"/><path d=\"M-0.1 0.6L0.6 -0.1\" stroke=\"" +
         HtmlColour(kMissingHatch) + "\" stroke-width=\"0.06\"/></pattern></defs>\n";
  out += "<rect class=\"ground\" width=\"" + std::to_string(nx) + "\" height=\"" +
         std::to_string(ny) + "\" fill=\"#ffffff\"/>\n";
  if (cells) {
    out += "<g class=\"cells\" shape-rendering=\"crispEdges\">\n";
    AppendCells(out, s, id);
    out += "</g>\n";
  } else {
    for (bool classes : {false, true}) {
      out += "<image class=\"blocks" + std::string(classes ? " class-view" : " scale-view") +
             "\" width=\"" + std::to_string(nx) + "\" height=\"" + std::to_string(ny) +
             "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64," +
             Base64(BlocksPng(page, classes)) + "\"/>\n";
    }
    out +=
        "<g class=\"cells\" shape-rendering=\"crispEdges\">" + MissingBlocks(page, id) + "</g>\n";
  }
  // Placed as PlannedMap places the cells on the PDF page.
  const MapPlacement pdf = FitMap(nx, ny, ReportPageLayout().map_area, g.dy / g.dx);
  out += "<g class=\"contours\" fill=\"none\">\n" + ContourPaths(page, false) +
         Labels(page, pdf, false) + "</g>\n";
  out += "<g class=\"thresholds\" fill=\"none\">\n" + ContourPaths(page, true) +
         Labels(page, pdf, true) + "</g>\n";
  // Black on a white casing, as on the PDF page, so that a ring shows on any colour.
  const std::string rings = Rings(page, pdf);
  out += "<g class=\"rings\" fill=\"none\"><g class=\"casing\">" + rings +
         "</g><g class=\"ring\">" + rings + "</g></g>\n";
  out +=
      "<rect class=\"cursor\" width=\"1\" height=\"1\" visibility=\"hidden\"/>"
      "<rect class=\"mark\" width=\"1\" height=\"1\" visibility=\"hidden\"/>\n";
  out += "</svg>\n" + MapAxes(page, m) + "</svg>\n";
  if (!cells) {
    out += "<script type=\"application/octet-stream\" class=\"readings\">" +
           ReadingsArray(*s.cells) + "</script>\n";
  }
}

}  // namespace halfcell::report::html
