// Text from outside (an argument, a file's name, a line from the logger, a program's name from
// the system) made safe to show on a terminal, so that none of it acts there as a control.
#pragma once

#include <string>

namespace halfcell {

// Control characters as "?". Whole UTF-8 characters pass; a byte that is not part of one, and
// the 8-bit controls U+0080 to U+009F (which some terminals obey as sequences), are shown as
// "?" too.
std::string Printable(const std::string& text);

}  // namespace halfcell
