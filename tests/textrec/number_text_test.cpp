#include "textrec/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "textrec/value.h"

namespace halfcell {
namespace {

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct NumberCase {
  float value;
  const char* text;
};

TEST(NumberText, Table) {
  const NumberCase cases[] = {
      {5.0f, " 5"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {-312.0f, "-312"},
      {-57312.0f, "-57312"},
      {100.0f, " 100"},
      {2.5f, " 2.5"},
      {123.456f, " 123.456"},
      {1234.5678f, " 1234.568"},
      {1234567.0f, " 1234567"},
      {1000000.0f, " 1000000"},
      {1299999.5f, " 1300000"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12000000.0f, " 1.2E+07"},
      {12345675.0f, " 1.234568E+07"},
      {12345678.0f, " 1.234568E+07"},
      {-12345675.0f, "-1.234568E+07"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1.0000001f, " 1"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {0.0123456f, " .0123456"},
      {0.01234567f, " 1.234567E-02"},
      {0.00001f, " .00001"},
      {-1E-10f, "-1E-10"},
      {FromBits(0x7EFFFFEE), " 1.70141E+38"},
      {FromBits(0x7F7FFFFF), " 3.402823E+38"},
      // Smallest denormal, 1.401298464...E-45, and the carry through all seven digits.
      {FromBits(0x00000001), " 1.401298E-45"},
      {9999999.5f, " 1E+07"},
      {-9999999.5f, "-1E+07"},
      {0.9999999f, " .9999999"},
      {1200.0f, " 1200"},
      {-10000.0f, "-10000"},
      {1E-7f * 10, " .000001"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << "value " << c.value;
  }
}

// A single m * 2^-s has the exact expansion m * 5^s * 10^-s. When that has 17 significant
// digits, the 17th is 5 (m odd) and the 16-digit step meets an exact half, which it drops.
// The expected text is built here from the integer digits: 16 digits kept as they are, then
// rounded at the 8th.
TEST(NumberText, ExactHalfAtSixteenthDigitIsDropped) {
  int ties = 0;
  for (int shift = 13; shift <= 23; ++shift) {
    std::uint64_t five_power = 1;
    for (int i = 0; i < shift; ++i) five_power *= 5;
    for (std::uint64_t m = 1; m < (1u << 24); m += 2 * 977) {
      unsigned __int128 wide = static_cast<unsigned __int128>(m) * five_power;
      if (wide >= 100000000000000000ull) continue;
      std::uint64_t exact = static_cast<std::uint64_t>(wide);
      if (exact < 10000000000000000ull || exact >= 100000000000000000ull) continue;
      ++ties;
      std::uint64_t sixteen = exact / 10;
      std::uint64_t seven = sixteen / 1000000000ull;
      if ((sixteen / 100000000ull) % 10 >= 5) ++seven;
      // exact has 17 digits and is the value times 10^shift.
      double expected = static_cast<double>(seven) * std::pow(10.0, 10 - shift);
      float value = std::ldexp(static_cast<float>(m), -shift);
      double written = ValueOf(NumberText(value));
      EXPECT_NEAR(written, expected, expected * 1e-12) << "m " << m << " shift " << shift;
    }
  }
  EXPECT_GT(ties, 1000);
}

TEST(IntegerText, Table) {
  EXPECT_EQ(IntegerText(0), " 0");
  EXPECT_EQ(IntegerText(62), " 62");
  EXPECT_EQ(IntegerText(-5), "-5");
  EXPECT_EQ(IntegerText(32767), " 32767");
  EXPECT_EQ(IntegerText(-32768), "-32768");
}

// Every number text is short and reads back within half a unit of its last digit.
void CheckRoundTrip(float value) {
  if (!std::isfinite(value)) return;
  std::string text = NumberText(value);
  ASSERT_LE(text.size(), 13u) << text;
  ASSERT_TRUE(text[0] == ' ' || text[0] == '-') << text;
  double back = ValueOf(text);
  if (value == 0) {
    EXPECT_EQ(back, 0.0);
    return;
  }
  // Unit of the last digit written.
  std::string mantissa =
      text.substr(1, text.find('E') == std::string::npos ? std::string::npos : text.find('E') - 1);
  std::size_t point = mantissa.find('.');
  int exponent = 0;
  if (text.find('E') != std::string::npos) exponent = std::stoi(text.substr(text.find('E') + 1));
  int places = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  int trailing = 0;
  if (point == std::string::npos) {
    while (trailing + 1 < static_cast<int>(mantissa.size()) &&
           mantissa[mantissa.size() - 1 - trailing] == '0') {
      ++trailing;
    }
  }
  double unit = std::pow(10.0, exponent - places + trailing);
  double magnitude = std::fabs(static_cast<double>(value));
  EXPECT_LE(std::fabs(std::fabs(back) - magnitude), unit / 2 * (1 + 1e-9))
      << "value " << value << " text " << text;
  EXPECT_EQ(back < 0, value < 0) << text;
}

TEST(NumberText, RandomSinglesReadBackWithinHalfAUnit) {
  std::mt19937 random(12345);
  for (int i = 0; i < 200000; ++i) CheckRoundTrip(FromBits(random()));
  for (std::uint32_t bits = 1; bits < 5000; ++bits) CheckRoundTrip(FromBits(bits));
  for (int power = -45; power <= 38; ++power) {
    float value = static_cast<float>(std::pow(10.0, power));
    CheckRoundTrip(value);
    CheckRoundTrip(std::nextafter(value, 0.0f));
    CheckRoundTrip(std::nextafter(value, INFINITY));
    CheckRoundTrip(-value);
  }
}

}  // namespace
}  // namespace halfcell
