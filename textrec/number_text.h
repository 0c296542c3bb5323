// How numbers become text: every number on the screen and in every file is written in its
// number text, a sign position (a blank or "-") and at most 7 significant digits, in plain
// or exponent form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halfcell {

std::string NumberText(float value);
// Room for any number text: a sign, seven digits, a point and an exponent part.
inline constexpr std::size_t kLongestNumberText = 15;

// Writes NumberText(value) at `out`, which has room for kLongestNumberText bytes, and returns
// its length: for output composed in bulk, where building a string per number would cost as
// much as the copy.
std::size_t CopyNumberText(float value, char* out);
std::string IntegerText(std::int16_t value);

}  // namespace halfcell
