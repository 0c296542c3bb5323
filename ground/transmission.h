// The characters that frame a transmission of the half-cell data logger: a run of start
// characters, the survey data, then the end character on its own. The receiver, the splitter
// and the bench logger that stands in for the instrument all frame with these two.
#pragma once

namespace halfcell {

inline constexpr char kStartCharacter = 'Z';
inline constexpr char kEndCharacter = 26;

}  // namespace halfcell
