// The map's colours: viridis over a fixed scale, the class colours, the look of a missing cell.
#include "tools/report/draw/colour_scale.h"

#include <gtest/gtest.h>

namespace halfcell::report {
namespace {

constexpr Rgb kViridisLow = {68, 1, 84};
constexpr Rgb kViridisHigh = {253, 231, 37};

double Grey(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

TEST(ColourScale, RunsFromItsLowEndToItsHighEndAndHoldsTheEndsBeyond) {
  const ColourScale scale(-450, -150);
  EXPECT_EQ(scale.At(-450), kViridisLow);
  EXPECT_EQ(scale.At(-150), kViridisHigh);
  EXPECT_EQ(scale.At(-500), kViridisLow);  // beyond an end: that end's colour
  EXPECT_EQ(scale.At(-100), kViridisHigh);
  EXPECT_EQ(scale.At(-300), ColourScale::AtFraction(0.5));
  // Darker towards the negative end, in greyscale too.
  EXPECT_LT(Grey(scale.At(-400)), Grey(scale.At(-300)));
  EXPECT_LT(Grey(scale.At(-300)), Grey(scale.At(-200)));
}

TEST(ColourScale, MissingIsNoColourOfTheScaleNorOfAClass) {
  for (int i = 0; i < 256; ++i) {
    const Rgb c = ColourScale::AtFraction(i / 255.0);
    EXPECT_NE(c, kMissingColour) << i;
    EXPECT_NE(c, kMissingGround) << i;
    // The paper of a missing cell is lighter than the lightest colour of the scale.
    EXPECT_LT(Grey(c), Grey(kMissingGround) - 20) << i;
  }
}

TEST(ColourScale, AStretchedScaleOfASingleValueOrNoReadingStillGivesARange) {
  const ColourScale single = ColourScale::Stretched(-5, -5);
  EXPECT_LT(single.low(), -5);
  EXPECT_GT(single.high(), -5);
  EXPECT_EQ(single.At(-5), ColourScale::AtFraction(0.5));
  const ColourScale none = ColourScale::Stretched(std::nullopt, std::nullopt);
  EXPECT_LT(none.low(), none.high());
  const ColourScale own = ColourScale::Stretched(-194, -61);
  EXPECT_EQ(own.At(-194), kViridisLow);
}

TEST(ClassColour, ThreeColoursApartInGreyscaleDarkestForCorrosionLikely) {
  const double likely = Grey(ClassColour(CorrosionClass::kLikely));
  const double uncertain = Grey(ClassColour(CorrosionClass::kUncertain));
  const double unlikely = Grey(ClassColour(CorrosionClass::kUnlikely));
  EXPECT_GT(uncertain - likely, 50);
  EXPECT_GT(unlikely - uncertain, 50);
}

}  // namespace
}  // namespace halfcell::report
