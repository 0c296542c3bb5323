/*
 * Walks the text once from left to right, copying printable ASCII as it stands and a longer
 * sequence only after decoding it whole; a byte that fails becomes one '?'.
 */
#include "tools/report/read/printable.h"

namespace halfcell::report {
namespace {

// Length of the well-formed UTF-8 sequence at text[i] that encodes a printable code point,
// or 0.
std::size_t PrintableSequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t code = 0;
  // C0 and C1 could start only overlong two-byte forms, so the range begins at C2 and the overlong
  // test below needs no case for length 2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool c1 = code >= 0x80 && code <= 0x9F;
  if (overlong || surrogate || c1 || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string Printable(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      i += 1;
      continue;
    }
    const std::size_t length = utf8 && c >= 0x80 ? PrintableSequence(text, i) : 0;
    if (length == 0) {
      out += '?';
      // Stepping one byte, not the claimed length, keeps a valid character that follows a broken
      // lead.
      i += 1;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace halfcell::report
