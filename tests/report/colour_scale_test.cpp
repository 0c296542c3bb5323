// The map's colours: viridis from the most negative reading to the most positive.
#include "tools/report/colour_scale.h"

#include <gtest/gtest.h>

namespace halfcell::report {
namespace {

constexpr Rgb kViridisLow = {68, 1, 84};
constexpr Rgb kViridisHigh = {253, 231, 37};

TEST(ColourScale, RunsFromTheMostNegativeReadingToTheMostPositive) {
  const ColourScale scale(-450, -150);
  EXPECT_EQ(scale.At(-450), kViridisLow);
  EXPECT_EQ(scale.At(-150), kViridisHigh);
  EXPECT_EQ(scale.At(-500), kViridisLow);  // beyond an end: that end's colour
  EXPECT_EQ(scale.At(-100), kViridisHigh);
  EXPECT_EQ(scale.At(-300), ColourScale::AtFraction(0.5));
  // Darker towards the negative end, channel sum as a rough lightness.
  auto lightness = [](Rgb c) { return c.r + c.g + c.b; };
  EXPECT_LT(lightness(scale.At(-400)), lightness(scale.At(-300)));
  EXPECT_LT(lightness(scale.At(-300)), lightness(scale.At(-200)));
}

TEST(ColourScale, MissingIsNoColourOfTheScale) {
  for (int i = 0; i < 256; ++i) EXPECT_NE(ColourScale::AtFraction(i / 255.0), kMissingColour) << i;
}

TEST(ColourScale, ASingleValueOrNoReadingStillGivesARange) {
  const ColourScale single(-5, -5);
  EXPECT_LT(single.low(), -5);
  EXPECT_GT(single.high(), -5);
  EXPECT_EQ(single.At(-5), ColourScale::AtFraction(0.5));
  const ColourScale none(std::nullopt, std::nullopt);
  EXPECT_LT(none.low(), none.high());
}

}  // namespace
}  // namespace halfcell::report
