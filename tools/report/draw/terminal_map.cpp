#include "tools/report/draw/terminal_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace halfcell::report {
namespace {

// Lines other than the map: the title, the legend, the classes, the electrode, and one for
// the shell's prompt.
constexpr int kTextLines = 5;

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

constexpr const char* kReset = "\x1b[0m";
// Where the map has fewer characters than the grid has cells.
constexpr const char* kShrunk = "  each: most negative covered";
constexpr const char* kUpperHalf = "\u2580";

// Cuts a line of plain text to the terminal's width, counting code points as columns.
std::string Clip(const std::string& text, int columns) {
  std::string out;
  int width = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) {
      if (width == columns) break;
      width += 1;
    }
    out += ch;
  }
  return out;
}

// What one map pixel shows: the most negative reading of the cells it covers, and whether a
// class takes it; nothing where all of them are missing.
struct Pixel {
  double value;
  bool classified = true;
};
using Classified = std::function<bool(int, int)>;
std::optional<Pixel> PixelValue(const SurveyGrid& grid, int px, int py, const TerminalMapSize& s,
                                const Classified& classified) {
  const int x0 = px * grid.nx / s.width;
  const int x1 = std::max(x0 + 1, (px + 1) * grid.nx / s.width);
  const int y0 = py * grid.ny / s.height;
  const int y1 = std::max(y0 + 1, (py + 1) * grid.ny / s.height);
  std::optional<Pixel> most;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double v = grid.At(x, y);
      if (!std::isnan(v) && (!most || v < most->value))
        most = Pixel{v, !classified || classified(x, y)};
    }
  }
  return most;
}

double Lightness(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// The 16-colour codes of the classes, dark to light as on the page, and of a missing cell.
int ClassCode(CorrosionClass c) {
  switch (c) {
    case CorrosionClass::kLikely:
      return 5;  // magenta
    case CorrosionClass::kUncertain:
      return 6;  // cyan
    case CorrosionClass::kUnlikely:
      break;
  }
  return 11;  // bright yellow
}
constexpr int kMissingCode = 7;         // light grey
constexpr int kNotClassifiedCode = 15;  // bright white: no class's colour

struct Paint {
  TerminalColour colour;
  const ColourScale* scale;
  Thresholds thresholds;

  // The sequence that sets the foreground or background to what `p` shows.
  std::string Sgr(bool background, const std::optional<Pixel>& p) const {
    char text[48];
    if (colour == TerminalColour::k16) {
      const int code = !p               ? kMissingCode
                       : !p->classified ? kNotClassifiedCode
                                        : ClassCode(ClassOf(p->value, thresholds));
      const int base = (background ? 40 : 30) + (code >= 8 ? 60 : 0);
      std::snprintf(text, sizeof text, "\x1b[%dm", base + code % 8);
      return text;
    }
    const std::optional<double> v = p ? std::optional<double>(p->value) : std::nullopt;
    const Rgb c = v ? scale->At(*v) : kMissingColour;
    return Sgr(background, c,
               v ? std::optional<double>((*v - scale->low()) / (scale->high() - scale->low()))
                 : std::nullopt);
  }
  std::string Sgr(bool background, Rgb c, std::optional<double> t) const {
    const char* layer = background ? "48" : "38";
    char text[48];
    if (colour == TerminalColour::kTrue) {
      std::snprintf(text, sizeof text, "\x1b[%s;2;%d;%d;%dm", layer, c.r, c.g, c.b);
    } else {
      const int index = t ? OrderedPaletteIndex(*t) : NearestPaletteIndex(c.r, c.g, c.b);
      std::snprintf(text, sizeof text, "\x1b[%s;5;%dm", layer, index);
    }
    return text;
  }
};

// The map's lines: two pixel rows to a line, in half blocks, in pairs of blanks or in the
// classes' characters.
void AppendMapRows(std::string& out, const SurveyGrid& grid, const TerminalMapSize& size,
                   const Paint& paint, const TerminalCaps& caps, const Classified& classified) {
  const bool plain = caps.colour == TerminalColour::kNone;
  auto value = [&](int px, int py) -> std::optional<Pixel> {
    if (py >= size.height) return std::nullopt;
    return PixelValue(grid, px, py, size, classified);
  };
  // The most negative of two pixels, for a character that stands for both.
  auto pair = [&](int px, int py) {
    const auto a = value(px, py);
    const auto b = value(px, py + 1);
    if (!a) return b;
    if (!b) return a;
    return b->value < a->value ? b : a;
  };
  for (int py = 0; py < size.height; py += 2) {
    for (int px = 0; px < size.width; ++px) {
      if (plain) {
        const auto p = pair(px, py);
        out += !p               ? kMissingCharacter
               : !p->classified ? kNotClassifiedCharacter
                                : ClassCharacter(ClassOf(p->value, paint.thresholds));
      } else if (caps.utf8) {
        out += paint.Sgr(false, value(px, py));
        // An odd last pixel row leaves the lower half in the terminal's own background.
        out += py + 1 < size.height ? paint.Sgr(true, value(px, py + 1)) : "\x1b[49m";
        out += kUpperHalf;
      } else {
        out += paint.Sgr(true, pair(px, py));
        out += "  ";
      }
    }
    out += plain ? "" : kReset;
    out += '\n';
  }
}

// The legend of the classes, in the characters or colours the map has.
void AppendClassLegend(std::string& out, bool plain, const Thresholds& thresholds, bool shrunk,
                       bool any_unclassified, int columns) {
  std::string legend;
  int width = 0;  // in columns, without the escape codes
  auto key = [&](char character, int code, const std::string& text) {
    if (plain) {
      legend += std::string(1, character) + " " + text + "  ";
    } else {
      char sgr[16];
      std::snprintf(sgr, sizeof sgr, "\x1b[%dm", 40 + (code >= 8 ? 60 : 0) + code % 8);
      legend += std::string(sgr) + "  " + kReset + " " + text + "  ";
    }
    width += 4 + static_cast<int>(text.size());
  };
  auto class_key = [&](CorrosionClass c, const std::string& text) {
    key(ClassCharacter(c), ClassCode(c), text);
  };
  class_key(CorrosionClass::kUnlikely, "> " + Fixed(thresholds.positive, 0));
  class_key(CorrosionClass::kUncertain, "uncertain");
  class_key(CorrosionClass::kLikely, "< " + Fixed(thresholds.negative, 0) + " mV");
  key(kMissingCharacter, kMissingCode, "missing");
  if (any_unclassified) key(kNotClassifiedCharacter, kNotClassifiedCode, "no class");
  if (shrunk && width + static_cast<int>(std::strlen(kShrunk)) <= columns) legend += kShrunk;
  out += legend;
  out += plain ? "" : kReset;
  out += '\n';
}

// The legend: the scale from its low end to its high end, the thresholds marked on it.
void AppendScaleLegend(std::string& out, const Paint& paint, int columns, bool shrunk) {
  const ColourScale& scale = *paint.scale;
  const Thresholds& thresholds = paint.thresholds;
  const int bar = std::clamp(columns - 56, 4, 24);
  const std::string low = Fixed(scale.low(), 0) + " ";
  out += low;
  int used = static_cast<int>(low.size());
  for (int i = 0; i < bar; ++i) {
    const double a = scale.low() + (scale.high() - scale.low()) * i / bar;
    const double b = scale.low() + (scale.high() - scale.low()) * (i + 1) / bar;
    const bool marked = (thresholds.positive >= a && thresholds.positive < b) ||
                        (thresholds.negative >= a && thresholds.negative < b);
    const double t = (i + 0.5) / bar;
    out += paint.Sgr(true, ColourScale::AtFraction(t), t);
    out += marked ? "\x1b[30m|" : " ";
  }
  out += kReset;
  used += bar;
  std::string tail(1, ' ');
  tail += Fixed(scale.high(), 0);
  tail += " mV  ";
  out += Clip(tail, std::max(columns - used, 0));
  used += static_cast<int>(tail.size());
  if (used + 9 <= columns) {
    out += paint.Sgr(true, kMissingColour, std::nullopt) + "  " + kReset + " missing";
    used += 11;
    if (shrunk && used + static_cast<int>(std::strlen(kShrunk)) <= columns) out += kShrunk;
  }
  out += kReset;
  out += '\n';
}

}  // namespace

TerminalColour ColourOfTerminal(bool is_terminal, const char* no_color, const char* term,
                                const char* colorterm) {
  if (!is_terminal) return TerminalColour::kNone;
  if (no_color != nullptr && no_color[0] != '\0') return TerminalColour::kNone;
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) {
    return TerminalColour::kNone;
  }
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return TerminalColour::kTrue;
  }
  if (std::strstr(term, "256color") != nullptr) return TerminalColour::k256;
  return TerminalColour::k16;
}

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
  const int grey_step = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  const int grey = 8 + 10 * grey_step;
  return distance(grey, grey, grey) < cube_distance ? 232 + grey_step : cube;
}

Rgb PaletteColour(int index) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  const int i = std::max(index - 16, 0);
  return {static_cast<std::uint8_t>(kLevels[i / 36]), static_cast<std::uint8_t>(kLevels[i / 6 % 6]),
          static_cast<std::uint8_t>(kLevels[i % 6])};
}

int OrderedPaletteIndex(double t) {
  // The nearest palette colour of each step of viridis, where it is not darker than the step
  // before; otherwise the step before's colour is kept. The cube's coarse levels would
  // otherwise give a darker colour to a more positive reading here and there.
  constexpr int kSteps = 32;
  static const std::array<int, kSteps> table = [] {
    std::array<int, kSteps> steps{};
    for (int i = 0; i < kSteps; ++i) {
      const Rgb c = ColourScale::AtFraction(i / double(kSteps - 1));
      int index = NearestPaletteIndex(c.r, c.g, c.b);
      if (i > 0 && Lightness(PaletteColour(index)) < Lightness(PaletteColour(steps[i - 1]))) {
        index = steps[i - 1];
      }
      steps[i] = index;
    }
    return steps;
  }();
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  return table[static_cast<std::size_t>(std::lround(t * (kSteps - 1)))];
}

char ClassCharacter(CorrosionClass c) {
  switch (c) {
    case CorrosionClass::kLikely:
      return '#';
    case CorrosionClass::kUncertain:
      return '+';
    case CorrosionClass::kUnlikely:
      break;
  }
  return '.';
}

TerminalMapSize FitTerminalMap(int nx, int ny, const TerminalCaps& caps) {
  if (nx < 1 || ny < 1) return {0, 0};
  const int lines = std::max(caps.rows - kTextLines, 1);
  // Two pixels in each character's height: half blocks, or for characters and 16 colours
  // without UTF-8 the two rows taken together. A character is about half as wide as high.
  const double across =
      caps.colour != TerminalColour::kNone && !caps.utf8 ? caps.columns / 2 : caps.columns;
  const double down = 2.0 * lines;
  const double scale = std::min(across / nx, down / ny);
  return {std::clamp(static_cast<int>(std::floor(nx * scale)), 1, static_cast<int>(across)),
          std::clamp(static_cast<int>(std::floor(ny * scale)), 1, static_cast<int>(down))};
}

std::string RenderTerminalMap(const std::string& name, const SurveyGrid& grid,
                              const Statistics& statistics, Thresholds thresholds,
                              const std::string& thresholds_origin, const ColourScale& scale,
                              const TerminalCaps& caps, const Classified& classified) {
  const bool plain = caps.colour == TerminalColour::kNone;
  std::string out;
  auto line = [&](const std::string& text) {
    out += Clip(text, caps.columns);
    out += plain ? "" : kReset;
    out += '\n';
  };
  line(name + "  " + std::to_string(grid.nx) + " x " + std::to_string(grid.ny) + " cells, " +
       std::to_string(statistics.readings) + " readings, " + std::to_string(statistics.missing) +
       " missing, row 1 on top (highest y)");
  const TerminalMapSize size = FitTerminalMap(grid.nx, grid.ny, caps);
  const Paint paint{caps.colour, &scale, thresholds};
  AppendMapRows(out, grid, size, paint, caps, classified);
  const bool shrunk = size.width < grid.nx || size.height < grid.ny;
  if (plain || caps.colour == TerminalColour::k16) {
    AppendClassLegend(out, plain, thresholds, shrunk, classified && statistics.not_classified > 0,
                      caps.columns);
  } else {
    AppendScaleLegend(out, paint, caps.columns, shrunk);
  }
  std::string thresholds_prefix;
  if (statistics.shares) {
    const auto& s = *statistics.shares;
    const auto& n = statistics.counts;
    auto share = [&](std::size_t i) {
      return std::to_string(n[i]) + " (" + ShareText(s[i], n[i], statistics.Classified()) + ")";
    };
    // The count of what no class takes must not be cut off the line's end: closer together
    // where it would be, left out where it is none, else ahead of the thresholds below.
    const std::string classes[] = {"unlikely " + share(0), "uncertain " + share(1),
                                   "likely " + share(2)};
    const std::string left_out = "not classified " + std::to_string(statistics.not_classified);
    auto joined = [&](const char* gap, bool with_left_out) {
      return classes[0] + gap + classes[1] + gap + classes[2] +
             (with_left_out ? gap + left_out : "");
    };
    auto fits = [&](const std::string& text) {
      return static_cast<int>(text.size()) <= caps.columns;
    };
    std::string counts = joined("   ", true);
    if (!fits(counts)) counts = joined("  ", true);
    if (!fits(counts)) {
      counts = joined("   ", false);
      if (statistics.not_classified > 0) thresholds_prefix = left_out + "; ";
    }
    line(counts);
  } else if (statistics.readings > 0) {
    line("not classified " + std::to_string(statistics.not_classified) +
         ": every reading is doubtful");
  } else {
    line("no readings: every cell is missing");
  }
  line(thresholds_prefix + "thresholds " + Fixed(thresholds.positive, 0) + " and " +
       Fixed(thresholds.negative, 0) + " mV, " + thresholds_origin);
  return out;
}

}  // namespace halfcell::report
