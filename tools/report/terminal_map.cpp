/*
 * Turns a survey's grid into coloured text: a title, the map, a legend bar, the class shares and
 * the thresholds. FitTerminalMap chooses the map's size in pixels, PixelValue averages the cells
 * under each pixel, the colour scale gives that mean a colour, and Sgr words the colour as an
 * escape sequence the terminal understands. The scale runs from the smallest to the largest
 * reading, and the map and the legend share it.
 */
#include "tools/report/terminal_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/report/colour_scale.h"

namespace halfcell::report {
namespace {

// Lines other than the map: the title, the legend, the classes, the electrode, and one for
// the shell's prompt.
constexpr int kTextLines = 5;

// Very large values can need hundreds of digits in this notation; snprintf then cuts the text at
// 63 characters.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// 38 sets the foreground and 48 the background; 2 announces red, green and blue, 5 a palette
// index. A pure red background is "48;2;255;0;0" in true colour and "48;5;196" from the palette.
std::string Sgr(bool background, Rgb c, const TerminalCaps& caps) {
  const char* layer = background ? "48" : "38";
  char text[48];
  if (caps.truecolor) {
    std::snprintf(text, sizeof text, "\x1b[%s;2;%d;%d;%dm", layer, c.r, c.g, c.b);
  } else {
    std::snprintf(text, sizeof text, "\x1b[%s;5;%dm", layer, NearestPaletteIndex(c.r, c.g, c.b));
  }
  return text;
}

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kUpperHalf = "\u2580";

// Cuts a line of plain text to the terminal's width, counting code points as columns.
std::string Clip(const std::string& text, int columns) {
  std::string out;
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Only the others count as a column and
    // can end the loop, so a character is never cut in half.
    if ((c & 0xC0) != 0x80) {
      if (width == columns) break;
      width += 1;
    }
    out += text[i];
  }
  return out;
}

// The colour of one map pixel: the mean of the readings it covers, or missing where most of
// the cells it covers are missing.
std::optional<double> PixelValue(const SurveyGrid& grid, int px, int py, const TerminalMapSize& s) {
  // Integer division shares out the cells without gaps: 10 cells over 4 pixels give pixel 0 cells
  // 0-1, pixel 1 cells 2-4 and pixel 2 cells 5-6. Where the map is larger than the grid a range
  // could be empty, so each takes at least one cell, and neighbouring pixels repeat it.
  const int x0 = px * grid.nx / s.width;
  const int x1 = std::max(x0 + 1, (px + 1) * grid.nx / s.width);
  const int y0 = py * grid.ny / s.height;
  const int y1 = std::max(y0 + 1, (py + 1) * grid.ny / s.height);
  double sum = 0;
  int readings = 0;
  int missing = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double v = grid.At(x, y);
      if (std::isnan(v)) {
        missing += 1;
      } else {
        sum += v;
        readings += 1;
      }
    }
  }
  // A tie still gets a colour: with 2 of 4 cells missing the other 2 are averaged, with 3 missing
  // the pixel is missing.
  if (readings == 0 || missing > readings) return std::nullopt;
  return sum / readings;
}

}  // namespace

// Finds the nearest cube colour channel by channel and the nearest grey from the mean, then keeps
// the closer one. For 128, 128, 128 the cube offers 135 each (distance 147) and the ramp 128
// (distance 0), so the index is 244. On a tie the cube wins.
int NearestPaletteIndex(int r, int g, int b) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto nearest_level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    }
    return best;
  };
  const int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
  auto distance = [&](int cr, int cg, int cb) {
    return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
  };
  const int cube = 16 + 36 * ri + 6 * gi + bi;
  const int cube_distance = distance(kLevels[ri], kLevels[gi], kLevels[bi]);
  // The ramp's greys are 8, 18, up to 238; adding 5 before dividing by 10 rounds to the nearest
  // step.
  const int grey_step = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  const int grey = 8 + 10 * grey_step;
  return distance(grey, grey, grey) < cube_distance ? 232 + grey_step : cube;
}

// One scale serves both directions, so the survey keeps its shape, and small grids are enlarged.
// With 80 columns and 25 rows a 40 x 40 grid gets 40 x 40 pixels on 20 lines with half blocks, or
// 20 x 20 pixels of two spaces without.
TerminalMapSize FitTerminalMap(int nx, int ny, const TerminalCaps& caps) {
  if (nx < 1 || ny < 1) return {0, 0};
  const int lines = std::max(caps.rows - kTextLines, 1);
  // A half block is about as wide as it is high; without them a pixel is two spaces wide.
  const double across = caps.utf8 ? caps.columns : caps.columns / 2;
  const double down = caps.utf8 ? 2.0 * lines : lines;
  const double scale = std::min(across / nx, down / ny);
  // A very long, thin grid would round to no pixels on its short side: 1000 x 2 cells in 80
  // columns give a height of 0.16, raised to 1.
  return {std::clamp(static_cast<int>(std::floor(nx * scale)), 1, static_cast<int>(across)),
          std::clamp(static_cast<int>(std::floor(ny * scale)), 1, static_cast<int>(down))};
}

std::string RenderTerminalMap(const std::string& name, const SurveyGrid& grid,
                              const Statistics& statistics, Thresholds thresholds,
                              const std::string& thresholds_origin, const TerminalCaps& caps) {
  const ColourScale scale(statistics.minimum, statistics.maximum);
  std::string out;
  // The text is clipped before the reset is added, because Clip would count the characters of an
  // escape sequence as columns.
  auto line = [&](const std::string& text) {
    out += Clip(text, caps.columns);
    out += kReset;
    out += '\n';
  };
  line(name + "  " + std::to_string(grid.nx) + " x " + std::to_string(grid.ny) + " cells, " +
       std::to_string(statistics.readings) + " readings, " + std::to_string(statistics.missing) +
       " missing");

  const TerminalMapSize size = FitTerminalMap(grid.nx, grid.ny, caps);
  auto colour = [&](int px, int py) {
    const auto v = PixelValue(grid, px, py, size);
    return v ? scale.At(*v) : kMissingColour;
  };
  if (caps.utf8) {
    // Each character shows two pixel rows, the upper as its foreground and the lower as its
    // background.
    for (int py = 0; py < size.height; py += 2) {
      for (int px = 0; px < size.width; ++px) {
        out += Sgr(false, colour(px, py), caps);
        // An odd last pixel row leaves the lower half in the terminal's own background.
        out += py + 1 < size.height ? Sgr(true, colour(px, py + 1), caps) : "\x1b[49m";
        out += kUpperHalf;
      }
      out += kReset;
      out += '\n';
    }
  } else {
    for (int py = 0; py < size.height; ++py) {
      for (int px = 0; px < size.width; ++px) {
        out += Sgr(true, colour(px, py), caps);
        out += "  ";
      }
      out += kReset;
      out += '\n';
    }
  }

  // The legend: the scale from its low end to its high end, the thresholds marked on it.
  const int bar = std::clamp(caps.columns - 36, 4, 40);
  std::string legend = Fixed(scale.low(), 0) + " ";
  out += legend;
  int used = static_cast<int>(legend.size());
  // Each step covers a half-open range, so a threshold on a border is marked once. From -400 to 0
  // mV in 40 steps, -350 falls in step 5, from -350 up to -340. A threshold outside the scale gets
  // no mark.
  for (int i = 0; i < bar; ++i) {
    const double low = scale.low() + (scale.high() - scale.low()) * i / bar;
    const double high = scale.low() + (scale.high() - scale.low()) * (i + 1) / bar;
    const bool marked = (thresholds.positive >= low && thresholds.positive < high) ||
                        (thresholds.negative >= low && thresholds.negative < high);
    out += Sgr(true, ColourScale::AtFraction((i + 0.5) / bar), caps);
    out += marked ? "\x1b[30m|" : " ";
  }
  out += kReset;
  used += bar;
  std::string tail(1, ' ');
  tail += Fixed(scale.high(), 0);
  tail += " mV  ";
  out += Clip(tail, std::max(caps.columns - used, 0));
  used += static_cast<int>(tail.size());
  if (used + 9 <= caps.columns) {
    out += Sgr(true, kMissingColour, caps) + "  " + kReset + " missing";
  }
  out += kReset;
  out += '\n';

  const std::string positive = Fixed(thresholds.positive, 0);
  const std::string negative = Fixed(thresholds.negative, 0);
  if (statistics.shares) {
    const auto& s = *statistics.shares;
    line("unlikely (> " + positive + " mV) " + Fixed(s[0], 1) + "%   uncertain " + Fixed(s[1], 1) +
         "%   likely (< " + negative + " mV) " + Fixed(s[2], 1) + "%");
  } else {
    line("no readings: every cell is missing");
  }
  line("thresholds " + positive + " and " + negative + " mV, " + thresholds_origin);
  return out;
}

}  // namespace halfcell::report
