/*
 * Assembles the whole HTML report as one string: HtmlReport writes the head, an overview where
 * there are several surveys, a section per survey and last the script. AppendSection puts a
 * section together in page order, and the number it is given becomes the id that the overview's
 * links point to, so overview rows and surveys must come in the same order. Plots and colour bars
 * are drawn by Cairo functions that work in the PDF page's points and are embedded as images,
 * while tables and texts become elements. What the script needs to know of a survey travels in
 * data-* attributes, whose names and order it relies on.
 */
#include "tools/report/draw/page_html.h"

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
#include "tools/report/draw/page_html_map.h"
#include "tools/report/draw/page_html_markup.h"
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
using namespace html;

// A point of the PDF page is this many CSS pixels in the plots' images.
constexpr double kPixelsPerPoint = 1.4;

// A part of the PDF page drawn by its own function, cut out to `region` (in points), as an
// SVG image inside the page. Cairo's failure to draw is the page's.
std::string DrawnImage(const Rect& region, const std::function<void(cairo_t*)>& draw,
                       const std::string& alt, const std::string& css_class) {
  std::string svg;
  const cairo_status_t status = DrawSvg(
      region.width, region.height,
      [&](cairo_t* cr) {
        // The drawing functions work in the page's own points, so the origin moves to the region's
        // corner: with a region at x = 66, a plot box at x = 100 lands 34 points from the image's
        // left edge.
        cairo_translate(cr, -region.x, -region.y);
        draw(cr);
      },
      svg);
  // Nothing here catches this exception, so it ends HtmlReport too: a report comes back with all
  // its drawings or not at all.
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ReportError(std::string("drawing the page: ") + cairo_status_to_string(status));
  }
  // The SVG sits inside a double-quoted src, hence its pass through DataUrlText, and the policy's
  // "img-src data:" is what lets it show. A region 200 points wide becomes 280 CSS pixels.
  return "<img" + Attribute("class", css_class) + Attribute("alt", alt) +
         Attribute("width", Coordinate(region.width * kPixelsPerPoint)) +
         Attribute("height", Coordinate(region.height * kPixelsPerPoint)) +
         " src=\"data:image/svg+xml," + DataUrlText(svg) + "\">";
}

// The row starts hidden and the script reveals it when it sets the section up, so a reader without
// script sees no dead controls. The boxes carry no checked state here either: the script ticks
// them, except that the class colours follow the section's starting view.
std::string Switches() {
  std::string out = "<div class=\"controls\" hidden>";
  // The first of each pair is a contract with the script and the style: "classes" toggles
  // class-view-on, while another name, such as "contours", toggles "hide-contours", for which the
  // style has a rule. A new switch needs its own rule there. Both texts go into the markup as they
  // stand.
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
  // The script looks this button up by its class in each section that has a map and uses it
  // without a test for null, so it has to be there.
  out += "<button type=\"button\" class=\"reset\">reset zoom</button></div>\n";
  return out;
}

// ", 0.125 m²": the area of the class at `index` of kAreaKeys, as the PDF page gives it.
std::string AreaOf(const SurveyPage& page, std::size_t index) {
  // Without an analysis there are no areas, and the table's cells end after the share or the
  // count.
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
  // One index runs through the ranges, kClasses, the shares and the areas, so all four must keep
  // the same order of classes.
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    // ClassKey serves as the CSS class of both the row and the swatch; the style has swatch
    // colours for the keys unlikely, uncertain and likely, and shows swatches only in class view.
    out += "<tr" + Attribute("class", std::string(ClassKey(kClasses[i]))) + "><th>" +
           "<span class=\"swatch " + std::string(ClassKey(kClasses[i])) + "\"></span>" +
           HtmlEscaped(ranges[i]) + Element("small", std::string(ClassMeaning(kClasses[i]))) +
           "</th>" + Element("td", ClassShare(s, i) + AreaOf(page, i)) + "</tr>";
  }
  // Index 3 of the areas comes after the three classes and holds what none of them takes.
  out += "<tr class=\"not-classified\">" + Element("th", kNotClassified) +
         Element("td", NotClassifiedCount(s) + AreaOf(page, 3)) + "</tr>";
  out += "</table>\n<table class=\"worst\"><caption>" + std::string(kWorstTitle) +
         "</caption><tr><th>mV</th><th>x</th><th>y</th><th>row</th><th>column</th></tr>";
  for (const PlacedReading& w : page.worst) {
    const SurveyPlace place = SurveyPlaceOf(w.column, w.row);
    // The script subtracts 1 from both numbers before it looks the cell up, so they must count
    // from 1. The tabindex lets the keyboard reach the row, where Enter or Space marks its cell as
    // a click does.
    out += "<tr tabindex=\"0\"" + Attribute("data-row", std::to_string(place.row)) +
           Attribute("data-column", std::to_string(place.column)) + ">";
    for (const std::string& cell : WorstRow(page, w)) out += Element("td", cell);
    out += "</tr>";
  }
  // This row has no data-row, so the script attaches no handlers to it; it spans the five columns
  // of the header.
  if (page.worst.empty()) {
    out += "<tr><td colspan=\"5\">" + WorstNone(page.statistics) + "</td></tr>";
  }
  out += "</table>\n</div>\n";
  return out;
}

// "all", or the most positive and most negative reading that a class takes.
std::string DoubtText(const DoubtRule& d) {
  // The script turns "all" into no bounds at all, and then puts each reading in no class.
  if (d.whole != DoubtfulSurvey::kNone) return "all";
  // An infinite bound is spelled the way JavaScript's Number() parses it. A pair of
  // "Infinity,-Infinity" makes no reading doubtful.
  auto bound = [](double v) {
    return std::isfinite(v) ? ReadingText(v) : v > 0 ? "Infinity" : "-Infinity";
  };
  // The order matters: the script calls a reading doubtful above the first number or below the
  // second. With bounds of 50 and -900, 60 is doubtful, while 50 and -900 themselves are still
  // classified.
  return bound(d.most_positive) + "," + bound(d.most_negative);
}

// The marked cells' indices in the grid (row by row from the top), as the tooltip reads them.
std::string MarkedText(const std::vector<std::uint64_t>& marked) {
  // An index is row * nx + column, both from 0: with 10 columns, row 2 and column 3 give 23. No
  // marked cells give an empty text, which the script takes as none.
  std::string text;
  for (std::uint64_t i : marked) {
    if (!text.empty()) text += ',';
    text += std::to_string(i);
  }
  return text;
}

// What the PDF's interpretation page holds, where the survey has one, but for its gradient map:
// its texts from the same functions, its plots drawn by the same code. Drawn as SVG, the
// gradient map alone would double the page.
std::string Interpretation(const SurveyPage& page) {
  // Both tests are needed: the areas below are read through page.analysis without another check.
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
  // Both tuples must have the same type for the list to compile, so the two drawing functions have
  // to share one signature.
  for (const auto& [box, draw, alt] :
       {std::tuple{l.probability, &DrawFittedProbability,
                   "classified readings on a normal-probability axis with the fitted populations"},
        std::tuple{l.histogram, &DrawFittedHistogram,
                   "histogram of the classified readings with the populations' densities"}}) {
    // The margins around a box leave room for what is drawn outside it: 34 points on the left, 24
    // above, 10 on the right and 26 below, as in SectionPlots.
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
  // kAreaNames is read with the same index, so it needs a name for each area, in the same order.
  for (std::size_t k = 0; k < page.analysis->areas.size(); ++k) {
    out += "<tr>" + Element("th", kAreaNames[k]) +
           Element("td", AreaText(page, page.analysis->areas[k])) + "</tr>";
  }
  out += "</table>\n" + Element("p", RepairText(page), " class=\"repair\"");
  out += "</div>\n";
  return out;
}

// The section's element, with what its script reads of the survey in its attributes.
std::string SectionStart(const HtmlSurvey& s, const std::string& id) {
  const SurveyPage& page = s.page;
  const GridGeometry& g = page.geometry;
  // The counts are those of the survey's own cells, since the script numbers cells by them even
  // where the map shows blocks. Rows run from the top but y grows upwards, so the script takes y0
  // + (ny - 1 - row) * dy: with 20 rows, y0 = 0 and dy = 0.5, the top row is at 9.5. The class
  // words are split at "|" and picked by class index, with 3 for not classified, so no word may
  // hold a "|".
  return "<section" +
         Attribute("class",
                   page.colours == ColourMode::kByClass ? "survey class-view-on" : "survey") +
         Attribute("id", id) + Attribute("data-nx", std::to_string(page.survey_nx)) +
         Attribute("data-ny", std::to_string(page.survey_ny)) +
         Attribute("data-x0", ReadingText(g.x0)) + Attribute("data-y0", ReadingText(g.y0)) +
         Attribute("data-dx", ReadingText(g.dx)) + Attribute("data-dy", ReadingText(g.dy)) +
         Attribute("data-units", page.units) +
         Attribute("data-positive", TickText(page.thresholds.positive)) +
         Attribute("data-negative", TickText(page.thresholds.negative)) +
         Attribute("data-scale", TickText(page.scale.low()) + "," + TickText(page.scale.high())) +
         Attribute("data-colours",
                   page.colours == ColourMode::kByClass ? "classes" : "continuous") +
         Attribute("data-doubt", DoubtText(s.doubt)) +
         Attribute("data-marked", MarkedText(s.marked)) +
         Attribute("data-class-words", std::string(ClassMeaning(kClasses[0])) + "|" +
                                           std::string(ClassMeaning(kClasses[1])) + "|" +
                                           std::string(ClassMeaning(kClasses[2])) + "|" +
                                           kNotClassified) +
         ">\n";
}

// The name, the facts and the warnings, as the PDF page heads the survey.
std::string SectionHeading(const SurveyPage& page) {
  std::string out = Element("h2", page.name) + "\n<div class=\"facts\">";
  for (const std::string& line : HeadingLines(page)) out += Element("p", line);
  out += "</div>\n";
  if (!page.warnings.empty()) {
    out += "<ul class=\"warnings\">";
    for (const std::string& w : page.warnings) out += Element("li", "Warning: " + w);
    out += "</ul>\n";
  }
  return out;
}

// The map with its colour bars, one for each of the colours the switch shows, and its tooltip.
void AppendMapBox(std::string& out, const HtmlSurvey& s, const std::string& id,
                  const PageLayout& layout) {
  const Rect& bar = layout.colour_bar;
  // The region starts 24 points left of and above the bar, ends at the page's right edge, since
  // the two 24s cancel out, and reaches 16 points below the map area (40 less the 24 above).
  const Rect bar_region = {bar.x - 24, bar.y - 24, kPageWidth - bar.x + 24,
                           layout.map_area.y + layout.map_area.height - bar.y + 40};
  out += "<div class=\"mapbox\">\n";
  AppendMap(out, s, id);
  out += "<div class=\"bars\">";
  // Both bars are always in the page, and the style hides the one that does not fit the section's
  // current view, so the switch needs no drawing in the browser.
  for (ColourMode mode : {ColourMode::kContinuous, ColourMode::kByClass}) {
    // A copy, because the drawing functions take the colour mode from the page and the survey
    // itself is const.
    SurveyPage view = s.page;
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
  // The tooltip has to stay inside the mapbox: the style positions it relative to that box, and
  // the script computes its place from the box's corner.
  out += "</div>\n<div class=\"tip\" role=\"tooltip\" hidden></div>\n</div>\n";
}

// The histogram and the cumulative plot, drawn as on the PDF page.
std::string SectionPlots(const SurveyPage& page, const PageLayout& layout) {
  const Rect& h = layout.histogram;
  const Rect& c = layout.cumulative;
  // A box of 200 by 100 points gives a region of 244 by 150, shown at 341.6 by 210 pixels.
  return "<div class=\"plots\">" +
         DrawnImage(
             {h.x - 34, h.y - 24, h.width + 44, h.height + 50},
             [&](cairo_t* cr) { DrawHistogram(cr, page, h); }, "histogram of the readings",
             "plot") +
         DrawnImage(
             {c.x - 34, c.y - 24, c.width + 44, c.height + 50},
             [&](cairo_t* cr) { DrawCumulative(cr, page, c); },
             "cumulative frequency of the readings", "plot") +
         "</div>\n";
}

void AppendSection(std::string& out, const HtmlSurvey& s, int number) {
  const SurveyPage& page = s.page;
  const std::string id = "s" + std::to_string(number);
  out += SectionStart(s, id);
  out += SectionHeading(page);
  out += Switches();
  // The layout is in points of the PDF page and serves only to cut out the bars and plots; the
  // section itself flows as the browser sets it.
  const PageLayout layout = LayoutOf(HeadingLineCount(page), page.warnings.size());
  AppendMapBox(out, s, id, layout);
  out += Element("p", OrientationText(page), " class=\"orientation\"") + "\n";
  out += SectionPlots(page, layout);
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
  // Counts in step with HtmlReport's own number, so row n links to "#sn", the id of the nth
  // section.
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
    // Without shares, which need classified readings, all three classes show "-" rather than a
    // count with a share.
    for (std::size_t i = 0; i < 3; ++i) {
      out += Element("td", s.shares ? std::to_string(s.counts[i]) + ", " +
                                          ShareText((*s.shares)[i], s.counts[i], s.Classified())
                                    : "-");
    }
    out += Element("td", std::to_string(s.not_classified));
    out += "</tr>";
  }
  out += "</table>\n";
  // The heading and list are written only if some survey has a warning, so that no empty box
  // appears.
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
  // Two digits for each channel, the high four bits first, so small values keep their zero: 200,
  // 16, 0 gives "#c81000".
  for (std::uint8_t v : {c.r, c.g, c.b}) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

std::string HtmlReport(const std::vector<HtmlSurvey>& surveys, const HtmlOverview& overview,
                       const std::string& tool) {
  // The digests in the policy must match the embedded text byte for byte, so these same strings
  // are hashed and then written with nothing added between them and their tags. A changed space
  // would make the browser refuse them.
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
  // No surveys at all still gives a complete page, with the plural title and no sections.
  if (surveys.size() > 1) out += Overview(overview);
  int number = 1;
  for (const HtmlSurvey& s : surveys) AppendSection(out, s, number++);
  // The script runs as soon as it is read and looks up the sections at once, so it has to come
  // after all of them.
  out += "<script>" + script + "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace halfcell::report
