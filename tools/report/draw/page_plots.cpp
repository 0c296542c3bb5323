/*
 * Draws the histogram and the cumulative frequency of a survey's readings. Both take their
 * potential range from one function and share the code for its ticks and for the threshold lines,
 * so a potential lies at the same fraction of the box's width in either. Upwards, the histogram
 * runs from zero to its highest count or tick, while the cumulative plot maps percentages linearly
 * or through normal quantiles. The cumulative points must come in order of rising potential, since
 * the range and the curves rely on it.
 */
#include "tools/report/draw/page_plots.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/report/draw/page_drawing.h"

namespace halfcell::report::drawing {

// Over the readings the plots hold, the classified ones: a fault reading of -1200 mV, left out
// of them, would otherwise squeeze every bar into a corner of an axis running to it.
PlotRange PotentialRange(const SurveyPage& page) {
  // Starting from the thresholds keeps both lines inside the axis, even without a reading. The
  // negative threshold has to be the lower of the two.
  double low = page.thresholds.negative, high = page.thresholds.positive;
  if (!page.cumulative.empty()) {
    low = std::min(low, page.cumulative.front().potential);
    high = std::max(high, page.cumulative.back().potential);
  }
  // 5 % of the span on each side, but at least 5 mV. Thresholds of -350 and -200 with readings
  // from -400 to -100 span 300, so the axis runs from -415 to -85. The minimum also keeps the
  // range from being zero wide, by which the plots divide.
  const double pad = std::max((high - low) * 0.05, 5.0);
  return {low - pad, high + pad};
}

namespace {

void PotentialAxis(cairo_t* cr, const Rect& box, PlotRange r) {
  auto px = [&](double v) { return box.x + box.width * (v - r.low) / (r.high - r.low); };
  // Set before the ticks are chosen, because their labels are measured in the current font.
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
    // Cairo applies dash, colour and width at the stroke, so they may follow the path. The dash is
    // taken off again afterwards, or later lines would be dashed too.
    if (kind == LineKind::kPositive) cairo_set_dash(cr, kDash, 2, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Moves the origin to the title's place before turning, so the text is centred on (x, y) and reads
// upwards. Save and restore keep the turn from whatever is drawn next.
void VerticalTitle(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, text, Align::kCentre);
  cairo_restore(cr);
}

}  // namespace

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
  // With no readings the axis still runs to 1, so that py never divides by zero.
  const auto ticks = FittingTicks(
      0, std::max(static_cast<double>(most), 1.0), box.height, [](double) { return 7.5; }, 4);
  double top = std::max(static_cast<double>(most), 1.0);
  // The last tick may lie above the highest count, and the axis then grows to take it in.
  if (!ticks.empty()) top = std::max(top, ticks.back());
  auto px = [&](double v) { return box.x + box.width * (v - r.low) / (r.high - r.low); };
  auto py = [&](double c) { return box.y + box.height * (1 - c / top); };
  double widest = 0;
  for (double t : ticks) {
    // Counts are whole numbers, so a tick such as 0.5 on an axis up to 2 is passed over.
    if (t != std::floor(t)) continue;
    cairo_move_to(cr, box.x, py(t));
    cairo_line_to(cr, box.x - 3, py(t));
    cairo_stroke(cr);
    Text(cr, box.x - 5, py(t) + 2.5, TickText(t), Align::kRight);
    // The widest label decides how far left the title stands, so the two do not run into each
    // other.
    widest = std::max(widest, Width(cr, TickText(t)));
  }
  VerticalTitle(cr, box.x - widest - 10, box.y + box.height / 2, "readings");
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    // An empty bin would otherwise leave its outline as a line on the axis.
    if (h.counts[i] == 0) continue;
    // The edges number one more than the counts, as bin i lies between edges i and i + 1.
    const double low = h.edges[i], high = h.edges[i + 1];
    // A bar has a single colour, that of its middle, even where a threshold falls inside the bin.
    const double mid = low / 2 + high / 2;
    SetColour(cr, page.colours == ColourMode::kByClass ? ClassColour(ClassOf(mid, page.thresholds))
                                                       : page.scale.At(mid));
    // The outer bins can reach past the padded range and are cut at the frame: on an axis from
    // -415, a bin from -450 to -400 is drawn from -415.
    const double x0 = std::max(px(low), box.x), x1 = std::min(px(high), box.x + box.width);
    cairo_rectangle(cr, x0, py(static_cast<double>(h.counts[i])), x1 - x0,
                    box.y + box.height - py(static_cast<double>(h.counts[i])));
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
  }
  // Drawn after the bars, which would otherwise cover the lines.
  ThresholdMarks(cr, page, box, r);
  if (h.counts.empty()) {
    Font(cr, 7.5);
    Text(cr, box.x + box.width / 2, box.y + box.height / 2, "no readings", Align::kCentre);
  }
}

namespace {

// The axes of the cumulative plot: potential across, the share of the readings at or below it
// up, on a linear or a normal-probability scale.
struct CumulativeAxes {
  Rect box;
  PlotRange range;
  bool probability;

  double X(double potential) const {
    return box.x + box.width * (potential - range.low) / (range.high - range.low);
  }
  double Y(double percent) const {
    if (!probability) return box.y + box.height * (1 - percent / 100);
    // On the probability axis the percentages lie at their normal quantiles, cut at 0.1 and
    // 99.9 %.
    constexpr double kZ = 3.0902323061678132;  // the quantile of 99.9 %
    // 0 and 100 % have no finite quantile, hence the inner cut; the outer one takes up rounding in
    // the quantile. 50 % gives z = 0, half the height, and 90 % gives z = 1.28, about 71 % of it.
    const double z = std::clamp(NormalQuantile(std::clamp(percent / 100, 0.001, 0.999)), -kZ, kZ);
    return box.y + box.height * (1 - (z + kZ) / (2 * kZ));
  }
};

void DrawPercentAxis(cairo_t* cr, const CumulativeAxes& a) {
  const Rect& box = a.box;
  Font(cr, 7.5);
  const std::vector<double> percent_ticks = a.probability
                                                ? std::vector<double>{0.1, 1, 10, 50, 90, 99, 99.9}
                                                : std::vector<double>{0, 25, 50, 75, 100};
  for (double p : percent_ticks) {
    cairo_move_to(cr, box.x, a.Y(p));
    cairo_line_to(cr, box.x - 3, a.Y(p));
    cairo_stroke(cr);
    Text(cr, box.x - 5, a.Y(p) + 2.5, TickText(p), Align::kRight);
  }
  VerticalTitle(cr, box.x - 26, box.y + box.height / 2, "% at or below");
}

// Each distinct reading at the middle of its step, (i - 0.5) / n: a normal population is then
// a straight line.
void DrawProbabilityCurve(cairo_t* cr, const SurveyPage& page, const CumulativeAxes& a) {
  const double n = static_cast<double>(page.statistics.readings);
  double previous = 0;
  bool first = true;
  for (const CumulativePoint& p : page.cumulative) {
    // Four distinct readings have shares of 25, 50, 75 and 100 %, and are drawn at 12.5, 37.5,
    // 62.5 and 87.5 %.
    const double middle = (previous + p.percent) / 2;
    // Keeps the points half a reading away from 0 and 100 %: for n = 4 between 12.5 and 87.5, for
    // n = 1 at 50.
    const double percent = n > 0 ? std::clamp(middle, 50 / n, 100 - 50 / n) : middle;
    if (first) {
      cairo_move_to(cr, a.X(p.potential), a.Y(percent));
    } else {
      cairo_line_to(cr, a.X(p.potential), a.Y(percent));
    }
    first = false;
    previous = p.percent;
  }
  cairo_stroke(cr);
}

// Runs level at the share reached so far, then straight up at each potential, and ends level at
// 100 % to the right edge. It reads the first point at once, so the caller must rule out an empty
// list.
void DrawStepCurve(cairo_t* cr, const SurveyPage& page, const CumulativeAxes& a) {
  double previous = 0;
  cairo_move_to(cr, a.X(page.cumulative.front().potential), a.Y(0));
  for (const CumulativePoint& p : page.cumulative) {
    cairo_line_to(cr, a.X(p.potential), a.Y(previous));
    cairo_line_to(cr, a.X(p.potential), a.Y(p.percent));
    previous = p.percent;
  }
  cairo_line_to(cr, a.X(a.range.high), a.Y(100));
  cairo_stroke(cr);
}

}  // namespace

void DrawCumulative(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  Text(cr, box.x, box.y - 8,
       page.probability ? "Cumulative frequency (normal probability)" : "Cumulative frequency");
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_stroke(cr);
  const CumulativeAxes axes{box, PotentialRange(page), page.probability};
  PotentialAxis(cr, box, axes.range);
  DrawPercentAxis(cr, axes);
  // Drawn before the curve here, so that the curve lies over the lines.
  ThresholdMarks(cr, page, box, axes.range);
  if (page.cumulative.empty()) {
    Text(cr, box.x + box.width / 2, box.y + box.height / 2, "no readings", Align::kCentre);
    return;
  }
  // Set only now, since the threshold lines leave the colour black and their own width behind.
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.2);
  if (page.probability) {
    DrawProbabilityCurve(cr, page, axes);
  } else {
    DrawStepCurve(cr, page, axes);
  }
}

}  // namespace halfcell::report::drawing
