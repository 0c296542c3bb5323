// How numbers become text: every number on the screen and in every file is written in its
// number text, a sign position (a blank or "-") and at most 7 significant digits, in plain
// or exponent form.
#pragma once

#include <cstdint>
#include <string>

namespace halfcell {

std::string NumberText(float value);
std::string IntegerText(std::int16_t value);

}  // namespace halfcell
