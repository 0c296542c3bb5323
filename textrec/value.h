// The value rule: how the text of a field becomes a number.
#pragma once

#include <string_view>

namespace halfcell {

// Raises 6 for a magnitude beyond double precision, 13 for a type mark that does not fit.
double ValueOf(std::string_view text);
// Rounds to the nearest single; raises 6 beyond the largest single.
float StoreSingle(double value);

}  // namespace halfcell
