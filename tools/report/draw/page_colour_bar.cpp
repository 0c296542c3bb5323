/*
 * Draws the vertical scale beside the map and the key beneath it. A single linear mapping from
 * value to height places the class bands, the ticks and the threshold lines, so that they agree
 * with each other. Both entry points take the same bar rectangle, and the legend hangs from its
 * lower edge.
 */
#include "tools/report/draw/page_colour_bar.h"

#include <algorithm>
#include <string>

#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_interpretation.h"

namespace halfcell::report::drawing {

namespace {

// Where the value `v` lies on the bar.
double YOf(const ColourScale& scale, const Rect& bar, double v) {
  // Page y grows downwards, hence the 1 minus: on a scale of -600 to 0, -150 is at fraction 0.75
  // and lands a quarter of the height below the top. The scale's ends must differ, and a value
  // beyond them falls outside the bar, so callers clamp or skip it.
  return bar.y + bar.height * (1 - (v - scale.low()) / (scale.high() - scale.low()));
}

// The colours, from the scale's low end at the bottom to its high end at the top.
void DrawBands(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  const ColourScale& scale = page.scale;
  if (page.colours == ColourMode::kByClass) {
    // Three bands, each as tall as its share of the scale between the thresholds.
    const double t[] = {scale.high(), page.thresholds.positive, page.thresholds.negative,
                        scale.low()};
    // Top to bottom, in step with the bounds above: class i fills the stretch from t[i] to t[i +
    // 1].
    const CorrosionClass classes[] = {CorrosionClass::kUnlikely, CorrosionClass::kUncertain,
                                      CorrosionClass::kLikely};
    for (int i = 0; i < 3; ++i) {
      // A threshold off the scale would push its band out of the bar. Clamped, a positive
      // threshold of 100 on a scale ending at 0 gives the top band no height.
      const double top = std::clamp(YOf(scale, bar, t[i]), bar.y, bar.y + bar.height);
      const double bottom = std::clamp(YOf(scale, bar, t[i + 1]), bar.y, bar.y + bar.height);
      SetColour(cr, ClassColour(classes[i]));
      cairo_rectangle(cr, bar.x, top, bar.width, bottom - top);
      cairo_fill(cr);
    }
    return;
  }
  for (int i = 0; i < 256; ++i) {
    // Dividing by 255 gives the first and last of the 256 strips exactly the end colours, 0 and 1.
    SetColour(cr, ColourScale::AtFraction(i / 255.0));
    const double y0 = bar.y + bar.height * (1 - (i + 1) / 256.0);
    // The extra 0.3 overlaps the strip below, so that no pale seam shows between neighbours.
    cairo_rectangle(cr, bar.x, y0, bar.width, bar.height / 256.0 + 0.3);
    cairo_fill(cr);
  }
}

// The ends point beyond the scale: readings past them take the end colours.
void DrawEnds(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  // 0 is the top end and 1 the bottom, each a triangle reaching 8 points outwards.
  for (int end : {0, 1}) {
    const double y = end ? bar.y + bar.height : bar.y;
    const double tip = end ? y + 8 : y - 8;
    SetColour(cr, end ? ColourScale::AtFraction(0) : ColourScale::AtFraction(1));
    if (page.colours == ColourMode::kByClass) {
      SetColour(cr, ClassColour(end ? CorrosionClass::kLikely : CorrosionClass::kUnlikely));
    }
    cairo_move_to(cr, bar.x, y);
    cairo_line_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width / 2, tip);
    cairo_close_path(cr);
    // Keeps the path, so that the same triangle can be outlined.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
  }
}

// The count of the readings past each end, beside it.
void DrawBeyond(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  if (page.statistics.readings == 0 || page.auto_scale) return;
  Font(cr, 7);
  if (page.beyond_high > 0) {
    Text(cr, bar.x + bar.width + 5, bar.y - 4, std::to_string(page.beyond_high) + " beyond");
  }
  if (page.beyond_low > 0) {
    Text(cr, bar.x + bar.width + 5, bar.y + bar.height + 9,
         std::to_string(page.beyond_low) + " beyond");
  }
}

}  // namespace

void DrawColourBar(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  const ColourScale& scale = page.scale;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 7.5);
  Text(cr, bar.x, bar.y - 10, "mV");
  DrawBands(cr, page, bar);
  DrawEnds(cr, page, bar);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.6);
  cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
  cairo_stroke(cr);
  // Labels stack vertically, so each takes its text height whatever its value, and round ticks
  // stay at least 10.5 points apart. On a bar of 260 points, -600 to 0 gets steps of 100, about 43
  // points apart.
  const auto ticks = FittingTicks(
      scale.low(), scale.high(), bar.height, [](double) { return 7.5; }, 3);
  for (double v : ticks) {
    const double y = YOf(scale, bar, v);
    cairo_move_to(cr, bar.x + bar.width, y);
    cairo_line_to(cr, bar.x + bar.width + 3, y);
    cairo_stroke(cr);
    Text(cr, bar.x + bar.width + 5, y + 2.5, TickText(v));
  }
  DrawBeyond(cr, page, bar);
  // Both thresholds, whether or not a reading lies near them, in their lines' styles.
  for (double t : {page.thresholds.positive, page.thresholds.negative}) {
    // Off the scale the line would be drawn outside the bar.
    if (t < scale.low() || t > scale.high()) continue;
    cairo_move_to(cr, bar.x - 4, YOf(scale, bar, t));
    cairo_line_to(cr, bar.x + bar.width + 2, YOf(scale, bar, t));
    StrokeStyled(cr, KindOf(t, page.thresholds));
  }
}

void DrawLegend(cairo_t* cr, const SurveyPage& page, const Rect& bar) {
  // The running baseline of the legend, moved on by each entry. It starts low enough to clear the
  // bar's lower triangle and the count beside it.
  double y = bar.y + bar.height + 30;
  const double x = bar.x - 8;
  Font(cr, 7);
  auto sample = [&](LineKind kind, const std::string& text) {
    cairo_move_to(cr, x, y - 2.5);
    cairo_line_to(cr, x + 22, y - 2.5);
    StrokeStyled(cr, kind);
    // The stroke may have left another colour as the source.
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, x + 26, y, text);
    y += 12;
  };
  sample(LineKind::kPositive, TickText(page.thresholds.positive) + " mV");
  sample(LineKind::kNegative, TickText(page.thresholds.negative) + " mV");
  sample(LineKind::kContour, "every " + TickText(page.interval) + " mV");
  cairo_rectangle(cr, x, y - 8, 22, 9);
  FillHatched(cr);
  // Outlined from a new path after the hatching, so that the frame lies on top.
  cairo_rectangle(cr, x, y - 8, 22, 9);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
  Text(cr, x + 26, y, "missing");
  y += 12;
  Text(cr, x, y, "thresholds:");
  y += 9;
  // These words must agree with the styles StrokeStyled gives the two kinds.
  Text(cr, x, y, "dashed " + TickText(page.thresholds.positive) + ",");
  y += 9;
  Text(cr, x, y, "solid " + TickText(page.thresholds.negative));
  // The analysis may be null, and the sample appears only when there is a repair outline to
  // explain.
  if (page.analysis != nullptr && !page.analysis->repair.polygons.empty()) {
    DrawRepairSample(cr, x, y + 12);
  }
}

}  // namespace halfcell::report::drawing
