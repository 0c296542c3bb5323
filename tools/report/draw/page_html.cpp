#include "tools/report/draw/page_html.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/html_text.h"
#include "tools/report/draw/layout.h"
#include "tools/report/draw/page_colour_bar.h"
#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_interpretation.h"
#include "tools/report/draw/page_map.h"
#include "tools/report/draw/page_plots.h"
#include "tools/report/draw/page_text.h"
#include "tools/report/draw/svg_surface_id.h"
#include "tools/report/read/report_error.h"
#include "tools/report/read/survey_place.h"

namespace halfcell::report {
namespace {

using namespace drawing;

// The map's frame in CSS pixels: the map fitted in the square below, with room on its left
// and below for the axes.
constexpr Rect kMapArea = {58, 14, 500, 500};
constexpr double kFrameWidth = 572;
constexpr double kAxisRoom = 40;
// A point of the PDF page is this many CSS pixels in the plots' images.
constexpr double kPixelsPerPoint = 1.4;

// A reading as the grid file holds it: a single, in its shortest exact decimal form.
std::string ReadingText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  return std::string(text, end.ptr);
}

// A coordinate in the map's own units, short.
std::string Coordinate(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  std::string s(text, end.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string Attribute(std::string_view name, const std::string& value) {
  return " " + std::string(name) + "=\"" + HtmlEscaped(value) + "\"";
}

std::string Element(std::string_view tag, const std::string& text,
                    const std::string& attributes = "") {
  return "<" + std::string(tag) + attributes + ">" + HtmlEscaped(text) + "</" + std::string(tag) +
         ">";
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A part of the PDF page drawn by its own function, cut out to `region` (in points), as an
// SVG image inside the page. Cairo's failure to draw is the page's.
std::string DrawnImage(const Rect& region, const std::function<void(cairo_t*)>& draw,
                       const std::string& alt, const std::string& css_class) {
  std::string svg;
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(Append, &svg, region.width, region.height);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, -region.x, -region.y);
  draw(cr);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status =
      drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_status(surface) : drawn;
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ReportError(std::string("drawing the page: ") + cairo_status_to_string(status));
  }
  WithOwnSurfaceId(svg);
  return "<img" + Attribute("class", css_class) + Attribute("alt", alt) +
         Attribute("width", Coordinate(region.width * kPixelsPerPoint)) +
         Attribute("height", Coordinate(region.height * kPixelsPerPoint)) +
         " src=\"data:image/svg+xml," + DataUrlText(svg) + "\">";
}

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
  for (int row = 0; row < g.ny; ++row) {
    for (int start = 0; start < g.nx;) {
      if (!std::isnan(g.At(start, row))) {
        ++start;
        continue;
      }
      int end = start + 1;
      while (end < g.nx && std::isnan(g.At(end, row))) ++end;
      out += "<rect class=\"m\" x=\"" + Coordinate(start * w) + "\" y=\"" + Coordinate(row * h) +
             "\" width=\"" + Coordinate((end - start) * w) + "\" height=\"" + Coordinate(h) +
             "\" fill=\"url(#" + id + "-hatch)\"/>";
      start = end;
    }
  }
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

std::string Switches() {
  std::string out = "<div class=\"controls\" hidden>";
  const std::pair<const char*, const char*> switches[] = {
      {"contours", "contours"},
      {"thresholds", "threshold lines"},
      {"classes", "class colours"},
      {"hatching", "missing-cell hatching"},
  };
  for (const auto& [name, label] : switches) {
    out += "<label><input type=\"checkbox\" data-switch=\"" + std::string(name) + "\"> " + label +
           "</label> ";
  }
  out += "<button type=\"button\" class=\"reset\">reset zoom</button></div>\n";
  return out;
}

// ", 0.125 m²": the area of the class at `index` of kAreaKeys, as the PDF page gives it.
std::string AreaOf(const SurveyPage& page, std::size_t index) {
  if (page.analysis == nullptr) return "";
  return ", " + AreaText(page, page.analysis->areas[index]);
}

std::string Tables(const SurveyPage& page) {
  const Statistics& s = page.statistics;
  std::string out =
      "<div class=\"tables\">\n<table class=\"statistics\"><caption>Statistics "
      "(mV)</caption>";
  for (const auto& [label, value] : StatisticsRows(s)) {
    out += "<tr>" + Element("th", label) + Element("td", value) + "</tr>";
  }
  out += "<tr>" + Element("td", StatisticsScope(s), " colspan=\"2\" class=\"scope\"") + "</tr>";
  out += "</table>\n<table class=\"classes\"><caption>Classes <small>" + HtmlEscaped(kClassesNote) +
         "</small></caption>";
  const std::array<std::string, 3> ranges = ClassRanges(page.thresholds);
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    out += "<tr" + Attribute("class", std::string(ClassKey(kClasses[i]))) + "><th>" +
           "<span class=\"swatch " + std::string(ClassKey(kClasses[i])) + "\"></span>" +
           HtmlEscaped(ranges[i]) + Element("small", std::string(ClassMeaning(kClasses[i]))) +
           "</th>" + Element("td", ClassShare(s, i) + AreaOf(page, i)) + "</tr>";
  }
  out += "<tr class=\"not-classified\">" + Element("th", kNotClassified) +
         Element("td", NotClassifiedCount(s) + AreaOf(page, 3)) + "</tr>";
  out += "</table>\n<table class=\"worst\"><caption>" + std::string(kWorstTitle) +
         "</caption><tr><th>mV</th><th>x</th><th>y</th><th>row</th><th>column</th></tr>";
  for (const PlacedReading& w : page.worst) {
    const SurveyPlace place = SurveyPlaceOf(w.column, w.row);
    out += "<tr tabindex=\"0\"" + Attribute("data-row", std::to_string(place.row)) +
           Attribute("data-column", std::to_string(place.column)) + ">";
    for (const std::string& cell : WorstRow(page, w)) out += Element("td", cell);
    out += "</tr>";
  }
  if (page.worst.empty()) {
    out += "<tr><td colspan=\"5\">" + WorstNone(page.statistics) + "</td></tr>";
  }
  out += "</table>\n</div>\n";
  return out;
}

// "all", or the most positive and most negative reading that a class takes.
std::string DoubtText(const DoubtRule& d) {
  if (d.whole != DoubtfulSurvey::kNone) return "all";
  auto bound = [](double v) {
    return std::isfinite(v) ? ReadingText(v) : v > 0 ? "Infinity" : "-Infinity";
  };
  return bound(d.most_positive) + "," + bound(d.most_negative);
}

// The marked cells' indices in the grid (row by row from the top), as the tooltip reads them.
std::string MarkedText(const std::vector<std::uint64_t>& marked) {
  std::string text;
  for (std::uint64_t i : marked) text += (text.empty() ? "" : ",") + std::to_string(i);
  return text;
}

// What the PDF's interpretation page holds, where the survey has one, but for its gradient map:
// its texts from the same functions, its plots drawn by the same code. Drawn as SVG, the
// gradient map alone would double the page.
std::string Interpretation(const SurveyPage& page) {
  if (!page.interpretation || page.analysis == nullptr) return "";
  const InterpretationLayout l = InterpretationPageLayout();
  std::string out =
      "<div class=\"interpretation\">" + Element("h3", page.name + ": interpretation");
  for (const std::string& line : InterpretationHeading(page)) out += Element("p", line);
  out +=
      "<p class=\"key\"><span class=\"active\">red: active population</span>    <span "
      "class=\"passive\">blue: passive population</span>    grey lines: potentials 90 %, 50 "
      "% (densities cross) and 10 % likely active</p>";
  out += "<div class=\"plots\">";
  for (const auto& [box, draw, alt] :
       {std::tuple{l.probability, &DrawFittedProbability,
                   "classified readings on a normal-probability axis with the fitted populations"},
        std::tuple{l.histogram, &DrawFittedHistogram,
                   "histogram of the classified readings with the populations' densities"}}) {
    out += DrawnImage(
        {box.x - 34, box.y - 24, box.width + 44, box.height + 50},
        // Copied in: clang 14 cannot capture a structured binding.
        [&, draw = draw, box = box](cairo_t* cr) { draw(cr, page, box); }, alt, "plot");
  }
  out += "</div>\n<div class=\"fit\">" + Element("h4", "The structure's populations");
  for (const std::string& line : FitLines(page)) out += Element("p", line);
  out += Element("h4", "Percentiles of the classified readings (mV)") +
         Element("p", PercentilesText(page)) +
         Element("p", "linear between the nearest ranks", " class=\"scope\"") +
         "</div>\n<table class=\"areas\"><caption>Areas</caption>";
  for (std::size_t k = 0; k < page.analysis->areas.size(); ++k) {
    out += "<tr>" + Element("th", kAreaNames[k]) +
           Element("td", AreaText(page, page.analysis->areas[k])) + "</tr>";
  }
  out += "</table>\n" + Element("p", RepairText(page), " class=\"repair\"");
  out += "</div>\n";
  return out;
}

void AppendSection(std::string& out, const HtmlSurvey& s, int number) {
  const SurveyPage& page = s.page;
  const std::string id = "s" + std::to_string(number);
  const GridGeometry& g = page.geometry;
  out +=
      "<section" +
      Attribute("class", page.colours == ColourMode::kByClass ? "survey class-view-on" : "survey") +
      Attribute("id", id) + Attribute("data-nx", std::to_string(page.survey_nx)) +
      Attribute("data-ny", std::to_string(page.survey_ny)) +
      Attribute("data-x0", ReadingText(g.x0)) + Attribute("data-y0", ReadingText(g.y0)) +
      Attribute("data-dx", ReadingText(g.dx)) + Attribute("data-dy", ReadingText(g.dy)) +
      Attribute("data-units", page.units) +
      Attribute("data-positive", TickText(page.thresholds.positive)) +
      Attribute("data-negative", TickText(page.thresholds.negative)) +
      Attribute("data-scale", TickText(page.scale.low()) + "," + TickText(page.scale.high())) +
      Attribute("data-colours", page.colours == ColourMode::kByClass ? "classes" : "continuous") +
      Attribute("data-doubt", DoubtText(s.doubt)) + Attribute("data-marked", MarkedText(s.marked)) +
      Attribute("data-class-words", std::string(ClassMeaning(kClasses[0])) + "|" +
                                        std::string(ClassMeaning(kClasses[1])) + "|" +
                                        std::string(ClassMeaning(kClasses[2])) + "|" +
                                        kNotClassified) +
      ">\n";
  out += Element("h2", page.name) + "\n<div class=\"facts\">";
  for (const std::string& line : HeadingLines(page)) out += Element("p", line);
  out += "</div>\n";
  if (!page.warnings.empty()) {
    out += "<ul class=\"warnings\">";
    for (const std::string& w : page.warnings) out += Element("li", "Warning: " + w);
    out += "</ul>\n";
  }
  out += Switches();
  const PageLayout layout = LayoutOf(HeadingLineCount(page), page.warnings.size());
  const Rect& bar = layout.colour_bar;
  const Rect bar_region = {bar.x - 24, bar.y - 24, kPageWidth - bar.x + 24,
                           layout.map_area.y + layout.map_area.height - bar.y + 40};
  out += "<div class=\"mapbox\">\n";
  AppendMap(out, s, id);
  out += "<div class=\"bars\">";
  for (ColourMode mode : {ColourMode::kContinuous, ColourMode::kByClass}) {
    SurveyPage view = page;
    view.colours = mode;
    out += DrawnImage(
        bar_region,
        [&](cairo_t* cr) {
          DrawColourBar(cr, view, bar);
          DrawLegend(cr, view, bar);
        },
        "colour bar: " + ScaleText(view),
        mode == ColourMode::kByClass ? "bar class-view" : "bar scale-view");
  }
  out += "</div>\n<div class=\"tip\" role=\"tooltip\" hidden></div>\n</div>\n";
  out += Element("p", OrientationText(page), " class=\"orientation\"") + "\n";
  const Rect& h = layout.histogram;
  const Rect& c = layout.cumulative;
  out +=
      "<div class=\"plots\">" +
      DrawnImage(
          {h.x - 34, h.y - 24, h.width + 44, h.height + 50},
          [&](cairo_t* cr) { DrawHistogram(cr, page, h); }, "histogram of the readings", "plot") +
      DrawnImage(
          {c.x - 34, c.y - 24, c.width + 44, c.height + 50},
          [&](cairo_t* cr) { DrawCumulative(cr, page, c); }, "cumulative frequency of the readings",
          "plot") +
      "</div>\n";
  out += Tables(page);
  out += Interpretation(page);
  out += Element("footer", page.footer.tool) + "\n</section>\n";
}

std::string Overview(const HtmlOverview& o) {
  std::string out = "<section class=\"overview\">" +
                    Element("h2", "Overview: " + std::to_string(o.rows.size()) +
                                      (o.rows.size() == 1 ? " survey" : " surveys")) +
                    Element("p", o.thresholds_text) +
                    Element("p", "Colours on every page: " + o.scale_text) +
                    Element("p",
                            "Classes: readings and share of the classified readings in each, as "
                            "on every page; doubtful readings are not classified") +
                    "\n<table class=\"overview-table\"><tr><th>file</th><th>structure, "
                    "element</th><th>readings</th><th>missing</th><th>min</th><th>median</"
                    "th><th>max</th><th>unlikely</th><th>uncertain</th><th>likely</th><th>not "
                    "classified</th></tr>";
  int number = 1;
  for (const OverviewRow& r : o.rows) {
    const Statistics& s = r.statistics;
    out += "<tr><td><a href=\"#s" + std::to_string(number++) + "\">" + HtmlEscaped(r.name) +
           "</a></td>" + Element("td", Joined({r.structure, r.element}, ", "));
    for (const std::string& v :
         {std::to_string(s.readings), std::to_string(s.missing), OptionalNumber(s.block.minimum),
          OptionalNumber(s.block.median), OptionalNumber(s.block.maximum)}) {
      out += Element("td", v);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      out += Element("td", s.shares ? std::to_string(s.counts[i]) + ", " +
                                          ShareText((*s.shares)[i], s.counts[i], s.Classified())
                                    : "-");
    }
    out += Element("td", std::to_string(s.not_classified));
    out += "</tr>";
  }
  out += "</table>\n";
  bool any = false;
  for (const OverviewRow& r : o.rows) any = any || !r.warnings.empty();
  if (any) {
    out += "<h3>Warnings</h3><ul class=\"warnings\">";
    for (const OverviewRow& r : o.rows) {
      for (const std::string& w : r.warnings) out += Element("li", w);
    }
    out += "</ul>\n";
  }
  return out + "</section>\n";
}

}  // namespace

std::string HtmlColour(Rgb c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {c.r, c.g, c.b}) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

std::string HtmlReport(const std::vector<HtmlSurvey>& surveys, const HtmlOverview& overview,
                       const std::string& tool) {
  const std::string& style = HtmlStyle();
  const std::string& script = HtmlScript();
  // Only the page's own style and script, images inside it and nothing from anywhere else.
  const std::string policy = "default-src 'none'; style-src " + CspHash(style) + "; script-src " +
                             CspHash(script) +
                             "; img-src data:; base-uri 'none'; form-action 'none'";
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\"" +
      Attribute("content", policy) +
      ">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
      Element("title", surveys.size() == 1 ? surveys[0].page.name + " - half-cell potential survey"
                                           : "Half-cell potential surveys") +
      "\n<meta name=\"generator\"" + Attribute("content", tool) + ">\n<style>" + style +
      "</style>\n</head>\n<body>\n";
  if (surveys.size() > 1) out += Overview(overview);
  int number = 1;
  for (const HtmlSurvey& s : surveys) AppendSection(out, s, number++);
  out += "<script>" + script + "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace halfcell::report
