// Splitting a complete capture into numbered survey files File_1.raw, File_2.raw, ..., each
// converted as soon as it is written.
#pragma once

#include <string>

namespace halfcell {

// Ends the program when done.
[[noreturn]] void SplitCapture(const std::string& capture_name);

}  // namespace halfcell
