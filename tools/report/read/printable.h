// Names and texts from files and the command line made safe to print: a file name may hold
// escape sequences that would retitle the window or move the cursor, and bytes that are not
// UTF-8 would break the page's text or the JSON.
#pragma once

#include <string>
#include <string_view>

namespace halfcell::report {

// Keeps printable ASCII, and with `utf8` well-formed UTF-8 sequences other than the C1
// controls; every other byte (C0 controls, DEL, C1, malformed or, without `utf8`, any byte
// above 127) becomes '?'.
std::string Printable(std::string_view text, bool utf8 = true);

}  // namespace halfcell::report
