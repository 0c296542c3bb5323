// The value rule: how the text of a field becomes a number.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ground/errors.h"

namespace halfcell {

// The value rule reads no further than this into a text: a reader of number fields need not
// collect more.
inline constexpr std::size_t kLongestValueText = 255;

namespace value_detail {
// A whole number of up to nine digits, with or without a minus and nothing else: what almost
// every reading of a logger is. Its value is exact, and the general rule gives the same
// (a minus zero included, which is plain zero there too).
inline bool PlainWholeNumber(std::string_view text, double& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 9) return false;
  std::int32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  value = negative && number != 0 ? -static_cast<double>(number) : static_cast<double>(number);
  return true;
}
double GeneralValueOf(std::string_view text);
// Beyond this a magnitude rounds to infinity as a single, even with rounding to nearest.
inline constexpr double kSingleOverflow = 3.4028235677973366E+38;
}  // namespace value_detail

// Raises 6 for a magnitude beyond double precision, 13 for a type mark that does not fit.
// Inline for the common reading, which every field of a survey and a work file is read by.
inline double ValueOf(std::string_view text) {
  double value;
  if (value_detail::PlainWholeNumber(text, value)) return value;
  return value_detail::GeneralValueOf(text);
}
// Rounds to the nearest single; raises 6 beyond the largest single.
inline float StoreSingle(double value) {
  if (std::fabs(value) >= value_detail::kSingleOverflow) Raise(err::kOverflow);
  return static_cast<float>(value);
}

}  // namespace halfcell
