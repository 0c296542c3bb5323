// Splitting a complete capture into numbered survey files File_1.raw, File_2.raw, ..., each
// converted as soon as it is written.
#pragma once

#include <string>
#include <string_view>

namespace halfcell {

// The logger sends a run of kStartCharacter, the survey data, then kEndCharacter on its own.
// Reception writes kCaptureHead and a line end in place of the run, then every later byte; a
// capture whose first field does not end in the start character is refused here.
inline constexpr char kStartCharacter = 'Z';
inline constexpr char kEndCharacter = 26;
inline constexpr std::string_view kCaptureHead = "ZZZ";

// Ends the program when done.
[[noreturn]] void SplitCapture(const std::string& capture_name);

}  // namespace halfcell
