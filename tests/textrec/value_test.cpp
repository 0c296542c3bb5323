/*
 * Checks the conversion of text to a double by ValueOf and the narrowing of a double to a single
 * by StoreSingle. Tables pair texts with the exact value or the error number expected, and a
 * seeded random run compares ValueOf with strtod. Some narrowing checks take their input from
 * ValueOf, so a parsing error can surface there too. The tests share no state and can run in any
 * order.
 */
#include "textrec/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "ground/errors.h"
#include "support/checks.h"

namespace halfcell {
namespace {

using test_support::FailureOf;

struct ValueCase {
  std::string text;
  double value;
};

TEST(ValueOf, Table) {
  const ValueCase cases[] = {
      {" -312 ", -312},
      {"12abc", 12},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"abc", 0},
      {"-0", 0},
      {"1 2 3", 123},
      {"- 5", -5},
      {"\t\n 7", 7},
      {"1\r2", 12},
      {"-.5E1", -5},
      {"1.5D2", 150},
      {"1.5d+2", 150},
      {"2e-1", 0.2},
      {"12E", 12},
      {"12EX", 12},
      {"12E-", 12},
      {"1.2.3", 1.2},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFFFFFF", 4294967295.0},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&", 0},
      {"0.05", 0.05},
      {"000123", 123},
      {"+4", 4},
      // Ten digits no longer fit the 32-bit quick path for plain whole numbers.
      {"9999999999", 9999999999.0},
      {"4294967296", 4294967296.0},
      {"-2147483649", -2147483649.0},
      // 18 significant digits count (the 18th moves each of these to another double); later
      // ones before the point still scale.
      {"123456789012345678", 123456789012345678.0},
      {"0.123456789012345678", 0.123456789012345678},
      {"1234567890123456789", 1234567890123456780.0},
      {"1.2345678901234567899", 1.23456789012345678},
      {"0.00000000000000000000000000000000000000000001", 1e-44},
      {"1E-400", 0},
      {"5%", 5},
      {"-32768%", -32768},
      {"7&", 7},
      {"2147483647&", 2147483647.0},
      {"2147483648&", 2147483648.0},
      {"4294967295&", 4294967295.0},
      {"-2147483648&", -2147483648.0},
      {"-4294967295&", -4294967295.0},
      {"&HFFFFFFFF&", 4294967295.0},
      {"&H80000000&", 2147483648.0},
      {"&37777777777&", 4294967295.0},
      {"1.5!", 1.5},
      {"1.5#", 1.5},
      {"1 %", 1},
      {"1E99999", -1},  // overflow, checked below
  };
  for (const ValueCase& c : cases) {
    // The text is compared as well as the value because "&HFFFF" really does give -1 and must
    // still be checked.
    if (c.value == -1 && c.text == "1E99999") continue;
    EXPECT_EQ(ValueOf(c.text), c.value) << "text \"" << c.text << "\"";
  }
  // The table cannot tell the zeros apart, since -0.0 == 0.0 holds; only the sign bit shows that a
  // negative zero came out.
  EXPECT_FALSE(std::signbit(ValueOf("-0")));
  EXPECT_FALSE(std::signbit(ValueOf("-0.0E5")));
}

TEST(ValueOf, Failures) {
  // An error number of 0 marks a text that must convert without a failure: "1E2%" passes where
  // "1E2&" is a type mismatch.
  const std::pair<const char*, ErrorNumber> cases[] = {
      {"1.5%", err::kTypeMismatch},
      {"32768%", err::kTypeMismatch},
      {"1E2%", 0},
      {"&H10000%", err::kTypeMismatch},
      {"1.0&", err::kTypeMismatch},
      {"1E2&", err::kTypeMismatch},
      {"4294967296&", err::kTypeMismatch},
      {"-4294967296&", err::kTypeMismatch},
      {"12345678901234567890&", err::kTypeMismatch},
      {"4294967295.&", err::kTypeMismatch},
      {"7E0&", err::kTypeMismatch},
      {"1E400", err::kOverflow},
      {"-1E400", err::kOverflow},
      {"1E99999", err::kOverflow},
      {"1.7976931348623157E308", err::kOverflow},
      {"1.797693134862315E308", 0},
      {"&H100000000", err::kOverflow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf([&] { ValueOf(c.first); }), c.second) << c.first;
  }
}

TEST(ValueOf, OnlyTheFirst255CharactersCount) {
  // The text is 256 characters long: the 1 is the 255th and still counts, the 2 is the 256th and
  // is dropped, so the result is 1 and not 12.
  std::string text(254, '0');
  text += "12";
  EXPECT_EQ(ValueOf(text), 1);
}

TEST(StoreSingle, RoundsToNearestAndOverflowsBeyondTheLargestSingle) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(StoreSingle(ValueOf("1.70141e+038"))), 0x7EFFFFEEu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(StoreSingle(ValueOf("1.70141E+38"))), 0x7EFFFFEEu);
  EXPECT_EQ(StoreSingle(3.4028234663852886E+38), FLT_MAX);
  // The last double below the midpoint between FLT_MAX and 2^128 still rounds down to FLT_MAX; the
  // next double, used below, is the midpoint itself and overflows.
  EXPECT_EQ(StoreSingle(3.4028235677973362E+38), FLT_MAX);
  EXPECT_EQ(FailureOf([] { StoreSingle(3.4028235677973366E+38); }), err::kOverflow);
  EXPECT_EQ(FailureOf([] { StoreSingle(-3.4028235677973366E+38); }), err::kOverflow);
  // 1E39 is well within the range of a double, so it is the narrowing that overflows here.
  EXPECT_EQ(FailureOf([] { StoreSingle(ValueOf("1E39")); }), err::kOverflow);
  // Below FLT_MIN, about 1.18E-38, a single keeps fewer bits but must not be flushed to zero.
  EXPECT_EQ(StoreSingle(1e-40), 1e-40f);
  EXPECT_GT(StoreSingle(1e-40), 0.0f);
  // Less than half the smallest subnormal single, about 1.4E-45, becomes zero without a failure.
  EXPECT_EQ(StoreSingle(1e-50), 0.0f);
  // Ties go to even: 1 + 2^-24 lies halfway between 1 and the next single.
  EXPECT_EQ(StoreSingle(1.0 + std::ldexp(1.0, -24)), 1.0f);
  // 2^24 + 1 lies halfway between 16777216 and 16777218, and the even significand belongs to the
  // lower one.
  EXPECT_EQ(StoreSingle(16777217.0), 16777216.0f);
}

}  // namespace
}  // namespace halfcell

namespace halfcell {
namespace {

// Up to 17 digits and any exponent: the value is the correctly rounded double.
TEST(ValueOf, AgreesWithCorrectlyRoundedConversion) {
  // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(99);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t digits = random() % 100000000000000000ull;
    // Exponents run from -45 to 44, so with digits below 1E17 the value stays under 1E61 and
    // neither overflow nor underflow comes into play.
    int exponent = static_cast<int>(random() % 90) - 45;
    std::string text = std::to_string(digits) + "E" + std::to_string(exponent);
    EXPECT_EQ(ValueOf(text), std::strtod(text.c_str(), nullptr)) << text;
  }
}

}  // namespace
}  // namespace halfcell
