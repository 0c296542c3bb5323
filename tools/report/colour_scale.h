// Colours of the potential map: viridis over the survey's own range of readings, and one
// colour for a missing cell that the scale never produces.
#pragma once

#include <cstdint>
#include <optional>

namespace halfcell::report {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Light grey: viridis runs from dark violet to yellow and holds no neutral grey, so a missing
// cell cannot be mistaken for a value.
inline constexpr Rgb kMissingColour = {204, 204, 204};

// Maps a potential to viridis, the most negative reading dark, the most positive yellow.
// Viridis is perceptually uniform and stays ordered in greyscale and for colour-blind readers.
class ColourScale {
 public:
  // A survey without readings, or with a single value, still gets a usable scale.
  ColourScale(std::optional<double> minimum, std::optional<double> maximum);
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

}  // namespace halfcell::report
