// Colours of the potential map: viridis over a scale in mV that is the same on every page
// (or stretched over one survey's readings where asked), the three class colours, and the
// look of a missing cell, which no colour of the scale has.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/report/judge/statistics.h"

namespace halfcell::report {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The ground of a missing cell: white paper, crossed by hatching on the page (see page.cpp),
// so that even a greyscale print cannot take it for the lightest colour of the scale. The
// terminal, which has no hatching, shows missing cells in a neutral grey that viridis lacks.
inline constexpr Rgb kMissingGround = {255, 255, 255};
// A cell whose readings are all in no class (doubtful), on a map in the class colours: a grey
// that is none of the three classes' colours, so that no doubtful reading lends a class its
// colour.
inline constexpr Rgb kNoClassColour = {150, 150, 150};
inline constexpr Rgb kMissingHatch = {90, 90, 90};
inline constexpr Rgb kMissingColour = {204, 204, 204};

// Maps a potential to viridis, the low end dark, the high end yellow. Viridis is perceptually
// uniform and stays ordered in greyscale and for colour-blind readers.
class ColourScale {
 public:
  ColourScale(double low, double high);
  // Over one survey's own readings; a survey without readings, or with a single value, still
  // gets a usable range.
  static ColourScale Stretched(std::optional<double> minimum, std::optional<double> maximum);
  double low() const { return low_; }
  double high() const { return high_; }
  // Values outside the range take the colour of its nearest end.
  Rgb At(double potential) const;
  // t from 0 (low) to 1 (high).
  static Rgb AtFraction(double t);

 private:
  double low_;
  double high_;
};

// One colour per class: viridis' dark end for corrosion likely, its middle for uncertain and
// its light end for unlikely, so the three stay apart for colour-blind readers and in grey.
Rgb ClassColour(CorrosionClass c);

}  // namespace halfcell::report
