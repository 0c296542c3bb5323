/*
 * Draws two plots over the same potential range: the readings on a normal-probability axis with
 * the fitted lines, and their histogram with the fitted densities. Both start from PotentialRange,
 * wrap it with their box in an Axes that turns potentials into page positions, and share the
 * frame, ticks and potential marks. Data is drawn inside a clip to the box, while labels that sit
 * outside it are drawn before the clip is set or after it is restored. Colours tell the active
 * population, first in the fit's vector, from the passive one.
 */
#include <algorithm>
#include <cmath>

#include "tools/report/draw/page_drawing.h"
#include "tools/report/draw/page_interpretation.h"
#include "tools/report/draw/page_text.h"

namespace halfcell::report::drawing {
namespace {

constexpr Rgb kActive{200, 30, 30};
constexpr Rgb kPassive{30, 80, 200};
// The z of 0.1 % and 99.9 %: the probability axis' ends.
constexpr double kZ = 3.0902323061678132;

// Written with erfc rather than 1 - erf so that small shares in the lower tail keep their
// precision; z = 0 gives 0.5.
double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double NormalDensity(double x, const Population& p) {
  // The standard deviation must not be zero, here and wherever else a potential is standardised.
  const double z = (x - p.mean) / p.std_dev;
  return std::exp(-0.5 * z * z) / (p.std_dev * std::sqrt(2 * M_PI));
}

struct Range {
  double low, high;
};

// Over the classified readings and every fitted potential.
Range PotentialRange(const SurveyPage& page) {
  // Starting from the thresholds gives a usable range even for a survey without classified
  // readings.
  double low = page.thresholds.negative, high = page.thresholds.positive;
  if (!page.cumulative.empty()) {
    // Reads just the two ends, which relies on the cumulative points being sorted by rising
    // potential.
    low = std::min(low, page.cumulative.front().potential);
    high = std::max(high, page.cumulative.back().potential);
  }
  if (const auto& p = page.analysis->fit.potentials) {
    low = std::min({low, p->active_90, p->active_10});
    high = std::max({high, p->active_90, p->active_10});
  }
  // Pads by 4 % of the span but by at least 5 mV: a span of 400 gets 16 on each side, a span of 50
  // gets 5. Equal ends still yield a range 10 wide, so Axes::X does not divide by zero.
  const double pad = std::max((high - low) * 0.04, 5.0);
  return {low - pad, high + pad};
}

struct Axes {
  Rect box;
  Range range;
  double X(double v) const {
    return box.x + box.width * (v - range.low) / (range.high - range.low);
  }
};

void Frame(cairo_t* cr, const Rect& box, const std::string& title) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  Font(cr, 9, true);
  // Raised 14 points to leave a line between the title and the box for the labels of
  // PotentialMarks.
  Text(cr, box.x, box.y - 14, title);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_stroke(cr);
}

void PotentialTicks(cairo_t* cr, const Axes& a) {
  // The font has to be set before the ticks are chosen, because their spacing depends on label
  // widths measured in it.
  Font(cr, 7.5);
  cairo_set_line_width(cr, 0.8);
  const auto ticks = FittingTicks(
      a.range.low, a.range.high, a.box.width, [&](double v) { return Width(cr, TickText(v)); }, 6);
  for (double v : ticks) {
    cairo_move_to(cr, a.X(v), a.box.y + a.box.height);
    cairo_line_to(cr, a.X(v), a.box.y + a.box.height + 3);
    cairo_stroke(cr);
    Text(cr, a.X(v), a.box.y + a.box.height + 11, TickText(v), Align::kCentre);
  }
  Text(cr, a.box.x + a.box.width / 2, a.box.y + a.box.height + 21, "potential (mV)",
       Align::kCentre);
}

// The crossing and the 90 % and 10 % potentials, each a line labelled over the box.
void PotentialMarks(cairo_t* cr, const SurveyPage& page, const Axes& a) {
  const auto& p = page.analysis->fit.potentials;
  if (!p) return;
  struct Mark {
    double at;
    const char* label;
    bool dashed;
  };
  // The order matters for the labels below, which are placed one after another and can only be
  // pushed to the right.
  const Mark marks[] = {
      {p->active_90, "90 %", true}, {p->equal, "50 %", false}, {p->active_10, "10 %", true}};
  Font(cr, 6.5);
  for (const Mark& m : marks) {
    cairo_move_to(cr, a.X(m.at), a.box.y);
    cairo_line_to(cr, a.X(m.at), a.box.y + a.box.height);
    if (m.dashed) cairo_set_dash(cr, kDash, 2, 0);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
    // The dash stays in cairo's state after a stroke, so it is cleared here for the solid middle
    // line and for later drawing.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  // Labels on one line above the box, moved apart where the potentials lie close.
  double last_right = -1e9;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const Mark& m : marks) {
    const double w = Width(cr, m.label);
    // Each label is centred on its line unless that would bring it closer than 2 points to the one
    // before. With labels 14 wide at 100 and 105, the first spans 93 to 107 and the second starts
    // at 109 instead of 98.
    const double x = std::max(a.X(m.at) - w / 2, last_right + 2);
    Text(cr, x, a.box.y - 1.5, m.label);
    last_right = x + w;
  }
}

double ProbabilityY(const Rect& box, double fraction) {
  // The inner clamp keeps shares of 0 and 1 from reaching an infinite quantile, and the outer one
  // holds rounding within the axis. A share of 0.5 gives z = 0 and half the height, 0.001 the
  // bottom edge and 0.999 the top.
  const double z = std::clamp(NormalQuantile(std::clamp(fraction, 0.001, 0.999)), -kZ, kZ);
  return box.y + box.height * (1 - (z + kZ) / (2 * kZ));
}

// The mixture's cumulative share at `e`: of the active population up to it, and of both.
double MixtureCdf(const std::vector<Population>& two, double e) {
  double f = 0;
  for (const Population& p : two) f += p.share * NormalCdf((e - p.mean) / p.std_dev);
  return f;
}

// The axis of the share at or below, on the box's left.
void ProbabilityAxis(cairo_t* cr, const Rect& box) {
  Font(cr, 7.5);
  for (double p : {0.1, 1.0, 10.0, 50.0, 90.0, 99.0, 99.9}) {
    const double y = ProbabilityY(box, p / 100);
    cairo_move_to(cr, box.x, y);
    cairo_line_to(cr, box.x - 3, y);
    cairo_stroke(cr);
    Text(cr, box.x - 5, y + 2.5, TickText(p), Align::kRight);
  }
  cairo_save(cr);
  cairo_translate(cr, box.x - 26, box.y + box.height / 2);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, "% at or below", Align::kCentre);
  cairo_restore(cr);
}

// The readings at the middle of their steps.
void DrawReadingDots(cairo_t* cr, const SurveyPage& page, const Axes& a) {
  cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
  double previous = 0;
  // One path for all of them, filled once: a survey has thousands.
  cairo_new_path(cr);
  for (const CumulativePoint& p : page.cumulative) {
    cairo_new_sub_path(cr);
    // Dividing by 200 both averages the two percentages and turns them into a fraction: a step
    // from 40 to 44 is drawn at 84 / 200 = 0.42.
    cairo_arc(cr, a.X(p.potential), ProbabilityY(a.box, (previous + p.percent) / 200), 0.9, 0,
              2 * M_PI);
    previous = p.percent;
  }
  cairo_fill(cr);
}

// One population's share of the readings from `from` to `to`: of the active one alone, or of
// the passive one after all of the active.
void DrawLeg(cairo_t* cr, const Axes& a, const std::vector<Population>& pops, double from,
             double to, bool active) {
  // With the path emptied, cairo treats the first line_to as a move_to, so the loop needs no
  // special first point.
  cairo_new_path(cr);
  for (int k = 0; k <= 80; ++k) {
    const double e = from + (to - from) * k / 80;
    // The passive leg starts from the full active share: with shares 0.3 and 0.7, it reads 0.3 +
    // 0.7 * 0.5 = 0.65 at the passive mean.
    const double f =
        active ? pops[0].share * NormalCdf((e - pops[0].mean) / pops[0].std_dev)
               : pops[0].share + pops[1].share * NormalCdf((e - pops[1].mean) / pops[1].std_dev);
    cairo_line_to(cr, a.X(e), ProbabilityY(a.box, f));
  }
  SetColour(cr, active ? kActive : kPassive);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
}

void DrawFittedLines(cairo_t* cr, const SurveyPage& page, const Axes& a) {
  const Rect& box = a.box;
  const std::vector<Population>& pops = page.analysis->fit.populations;
  const auto& potentials = page.analysis->fit.potentials;
  // Two populations without potentials get no line, since there is no crossing at which to divide
  // them; an empty fit gets none either.
  if (pops.size() == 2 && potentials) {
    // Each population's share of the readings on its own side of the bend: two lines, nearly
    // straight on this axis, that meet where the densities cross.
    const double bend = potentials->equal;
    DrawLeg(cr, a, pops, a.range.low, bend, true);
    DrawLeg(cr, a, pops, bend, a.range.high, false);
    const double y = ProbabilityY(box, MixtureCdf(pops, bend));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, a.X(bend), y, 3.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    Font(cr, 7);
    Text(cr, a.X(bend) + 5, y - 4, "bend");
  } else if (pops.size() == 1) {
    cairo_new_path(cr);
    // A normal distribution is a straight line on this axis, so its two ends are enough. A mean of
    // -200 with s.d. 50 runs from about -355 at the bottom to -45 at the top, and the caller's
    // clip cuts what leaves the box.
    cairo_move_to(cr, a.X(pops[0].mean - kZ * pops[0].std_dev), box.y + box.height);
    cairo_line_to(cr, a.X(pops[0].mean + kZ * pops[0].std_dev), box.y);
    SetColour(cr, kPassive);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  }
}

}  // namespace

void DrawFittedProbability(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  Frame(cr, box, "Classified readings, normal probability");
  const Axes a{box, PotentialRange(page)};
  PotentialTicks(cr, a);
  ProbabilityAxis(cr, box);
  PotentialMarks(cr, page, a);
  // The ticks, axis and mark labels lie outside the box and are drawn before this clip; the
  // restore is what lifts it again.
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  DrawReadingDots(cr, page, a);
  DrawFittedLines(cr, page, a);
  cairo_restore(cr);
}

void DrawFittedHistogram(cairo_t* cr, const SurveyPage& page, const Rect& box) {
  const Histogram& h = page.histogram;
  Frame(cr, box, "Histogram and fitted densities");
  const Axes a{box, PotentialRange(page)};
  PotentialTicks(cr, a);
  // Starting at 1 keeps the vertical scale above zero when the histogram has no counts.
  std::size_t most = 1;
  for (std::size_t c : h.counts) most = std::max(most, c);
  const std::vector<Population>& pops = page.analysis->fit.populations;
  const double n = static_cast<double>(page.statistics.Classified());
  // A density in readings per bin of the histogram's width.
  auto expected = [&](const Population& p, double e) {
    // Scales the density to the bars' units: share 0.5 of 200 readings, bins 10 wide and s.d. 20
    // peak at about 0.5 * 200 * 10 * 0.01995 = 19.9 readings.
    return p.share * n * h.width * NormalDensity(e, p);
  };
  double top = static_cast<double>(most);
  // A normal density peaks at its mean, so testing that one point keeps each curve's top within
  // the scale.
  for (const Population& p : pops) top = std::max(top, expected(p, p.mean));
  top *= 1.08;
  auto py = [&](double c) { return box.y + box.height * (1 - c / top); };
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    // Bin i lies between edges i and i + 1, so edges must hold one entry more than counts.
    const double x0 = a.X(h.edges[i]), x1 = a.X(h.edges[i + 1]);
    cairo_rectangle(cr, x0, py(static_cast<double>(h.counts[i])), x1 - x0,
                    box.y + box.height - py(static_cast<double>(h.counts[i])));
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    // Preserving the path lets the stroke below outline the same rectangle.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
  }
  for (std::size_t j = 0; j < pops.size(); ++j) {
    cairo_new_path(cr);
    for (int k = 0; k <= 160; ++k) {
      const double e = a.range.low + (a.range.high - a.range.low) * k / 160;
      cairo_line_to(cr, a.X(e), py(expected(pops[j], e)));
    }
    // A lone population is drawn in the passive colour, as on the probability plot.
    SetColour(cr, pops.size() == 2 && j == 0 ? kActive : kPassive);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // Drawn after the restore because its labels stand above the box, where the clip would hide
  // them.
  PotentialMarks(cr, page, a);
}

}  // namespace halfcell::report::drawing
