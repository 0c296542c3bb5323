/*
 * Walks the text once from left to right, copying or replacing one ASCII byte or UTF-8 sequence at
 * a time.
 */
#include "ground/printable.h"

namespace halfcell {

std::string Printable(const std::string& text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      shown += (lead < 0x20 || lead == 0x7f) ? '?' : static_cast<char>(lead);
      ++at;
      continue;
    }
    // The length and the smallest code point of a sequence with this lead byte.
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    const char32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
    // The mask keeps the lead byte's payload bits: length 3 gives 0x0f, so 0xe2 leaves 2.
    char32_t code = lead & (0x7f >> length);
    bool whole = length != 0 && lead < 0xf5 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      whole = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    // The least value refuses overlong forms: 0xc0 0xaf decodes to 0x2f, below 0x80.
    whole = whole && code >= least && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) &&
            code >= 0xa0;
    if (whole) {
      shown.append(text, at, length);
      at += length;
    } else {
      shown += '?';
      // Only one byte is skipped, so a character right after a broken sequence still shows: 0xe2
      // 0x41 gives "?A".
      ++at;
    }
  }
  return shown;
}

}  // namespace halfcell
