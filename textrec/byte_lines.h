// Passing over long texts quickly: a scan for a few special bytes (line ends, delimiters,
// controls) skips the lines of 64 bytes that hold none of them in one step each. It cannot
// fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halfcell {

// How many bytes from the start of `text` lie in whole lines of 64 whose bytes are all at
// least `least`: none of them is a byte below it.
inline std::size_t LinesAtLeast(std::string_view text, unsigned char least) {
  constexpr std::size_t kLine = 64;
  const std::size_t whole = text.size() / kLine * kLine;
  if (least == 0) return whole;
  const char* const p = text.data();
  std::size_t at = 0;
#if defined(__SSE2__)
  // Every machine of the platform has these: the lowest byte of a line in three steps, and a
  // mask in place of the steps that would fold it to one byte.
  const __m128i below = _mm_set1_epi8(static_cast<char>(least - 1));
  for (; at < whole; at += kLine) {
    const auto* line = reinterpret_cast<const __m128i*>(p + at);
    const __m128i lowest =
        _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(line), _mm_loadu_si128(line + 1)),
                     _mm_min_epu8(_mm_loadu_si128(line + 2), _mm_loadu_si128(line + 3)));
    // A byte is below `least` exactly when it is no greater than least - 1.
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(lowest, below), lowest);
    if (_mm_movemask_epi8(low) != 0) break;
  }
#else
  for (; at < whole; at += kLine) {
    unsigned char lowest = 0xFF;
    for (std::size_t i = 0; i < kLine; ++i) {
      lowest = std::min(lowest, static_cast<unsigned char>(p[at + i]));
    }
    if (lowest < least) break;
  }
#endif
  return at;
}

}  // namespace halfcell
