// Passing over long texts quickly: a scan for a few special bytes (line ends, delimiters,
// controls) skips the lines of 64 bytes that hold none of them in one step each, in a loop the
// compiler turns into vector instructions. It cannot fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace halfcell {

// How many bytes from the start of `text` lie in whole lines of 64 whose bytes are all at
// least `least`: none of them is a byte below it.
inline std::size_t LinesAtLeast(std::string_view text, unsigned char least) {
  constexpr std::size_t kLine = 64;
  std::size_t at = 0;
  for (; text.size() - at >= kLine; at += kLine) {
    unsigned char lowest = 0xFF;
    for (std::size_t i = 0; i < kLine; ++i) {
      lowest = std::min(lowest, static_cast<unsigned char>(text[at + i]));
    }
    if (lowest < least) break;
  }
  return at;
}

}  // namespace halfcell
