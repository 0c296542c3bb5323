// How numbers become text: every number on the screen and in every file is written in its
// number text, a sign position (a blank or "-") and at most 7 significant digits, in plain
// or exponent form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace halfcell {

std::string NumberText(float value);
// Room for any number text: a sign, seven digits, a point and an exponent part.
inline constexpr std::size_t kLongestNumberText = 15;

namespace number_text_detail {
// Survey readings, grid coordinates and pad values repeat endlessly, and the exact decimal
// expansion behind a text is costly, so recent texts are remembered by bit pattern. Zero never
// reaches the table, so a slot whose pattern is 0 is empty.
struct RememberedText {
  std::uint32_t bits = 0;
  std::uint8_t length = 0;
  char text[kLongestNumberText];
};
extern RememberedText remembered[4096];
inline RememberedText& SlotOf(std::uint32_t bits) { return remembered[(bits * 2654435761u) >> 20]; }
// Composes the text of `value` into its slot.
void Remember(float value, RememberedText& slot);
}  // namespace number_text_detail

// Writes NumberText(value) at `out`, which has room for kLongestNumberText bytes, and returns
// its length: for output composed in bulk, where a call per number would cost as much as the
// copy.
inline std::size_t CopyNumberText(float value, char* out) {
  if (value == 0.0f) {
    out[0] = ' ';
    out[1] = '0';
    return 2;
  }
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  number_text_detail::RememberedText& slot = number_text_detail::SlotOf(bits);
  if (slot.bits != bits) number_text_detail::Remember(value, slot);
  std::memcpy(out, slot.text, sizeof slot.text);
  return slot.length;
}
std::string IntegerText(std::int16_t value);

}  // namespace halfcell
