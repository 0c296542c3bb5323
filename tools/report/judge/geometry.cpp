/*
 * Chooses a grid's origin and cell steps from either the file header or the spacing and origin
 * settings. GeometryOf takes the settings when the header merely counts cells, and otherwise
 * divides the header's ranges into steps. Ranges that yield no usable step fall back to the
 * settings, and a setting that the header overrules is reported in the note.
 */
#include "tools/report/judge/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace halfcell::report {
namespace {

std::string Short(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// "--spacing 0.5", or "\"spacing\" 0.5 in deck.json" for a sidecar's.
std::string SettingText(const char* key, const std::string& value, const std::string& sidecar) {
  std::string text = sidecar.empty() ? "--" : "\"";
  text += key;
  text += sidecar.empty() ? " " : "\" ";
  text += value;
  if (!sidecar.empty()) text += " in " + sidecar;
  return text;
}

// The tolerance grows with b above 1 and stays at 1e-9 below it: for b = 1000 it is 1e-6.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

}  // namespace

GeometryChoice GeometryOf(int nx, int ny, const std::optional<HeaderRanges>& ranges,
                          std::optional<double> spacing, std::optional<double> origin_x,
                          std::optional<double> origin_y, const SettingSources& from) {
  GeometryChoice choice;
  GridGeometry& g = choice.geometry;
  const double s = spacing.value_or(1);
  auto positions = [&] {
    g = GridGeometry{origin_x.value_or(0), origin_y.value_or(0), s, s, false};
  };
  const bool halfcells = !ranges || (ranges->xmin == 0 && Near(ranges->xmax, nx - 1) &&
                                     ranges->ymin == 0 && Near(ranges->ymax, ny - 1));
  if (halfcells || nx < 1 || ny < 1) {
    positions();
    return choice;
  }
  const HeaderRanges& r = *ranges;
  // The ranges run between outer cell centres, so 11 columns from 0 to 5 have 10 steps of 0.5.
  double dx = nx > 1 ? (r.xmax - r.xmin) / (nx - 1) : 0;
  double dy = ny > 1 ? (r.ymax - r.ymin) / (ny - 1) : 0;
  // A single column or row has no step of its own in the header: it takes the other's.
  if (nx == 1) dx = dy;
  if (ny == 1) dy = dx;
  // The negated comparisons also reject NaN. A single cell arrives here with both steps 0.
  if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) {
    positions();
    choice.note = "the header's x and y ranges (" + Short(r.xmin) + " to " + Short(r.xmax) + ", " +
                  Short(r.ymin) + " to " + Short(r.ymax) +
                  ") give no spacing; reading positions are used";
    return choice;
  }
  g = GridGeometry{r.xmin, r.ymin, dx, dy, true};
  // One note is kept, so the origin is compared only when the spacing is absent or agrees. A given
  // origin_x must come with origin_y.
  if (spacing && (!Near(*spacing, dx) || !Near(*spacing, dy))) {
    choice.note = SettingText("spacing", Short(*spacing), from.spacing) +
                  " contradicts the header's spacing " +
                  (Near(dx, dy) ? Short(dx) : Short(dx) + " x " + Short(dy)) +
                  "; the header's is used";
  } else if (origin_x && (!Near(*origin_x, r.xmin) || !Near(*origin_y, r.ymin))) {
    choice.note = SettingText("origin", Short(*origin_x) + "," + Short(*origin_y), from.origin) +
                  " contradicts the header's first cell at " + Short(r.xmin) + "," + Short(r.ymin) +
                  "; the header's is used";
  }
  return choice;
}

}  // namespace halfcell::report
