// What the key decoder's sequences mean, apart from how they are cut out of the bytes: a
// character with its modifiers, a byte outside any sequence, and the body of a CSI ("ESC [")
// or SS3 ("ESC O") sequence with its final byte. Pure; a sequence no key sends means none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "devices/keyboard.h"

namespace halfcell::platform::decoder_tables {

inline constexpr std::uint8_t kEscByte = 0x1B;

inline KeyPress Extended(std::uint8_t scan_code, std::uint8_t shift) {
  return {0, scan_code, shift};
}
// A key that produces `character`; with Alt, a letter, a digit, Esc, Backspace or Enter is the
// extended key the PC keyboard gives for it.
KeyPress CharacterKey(std::uint8_t character, std::uint8_t shift);
// One byte outside any sequence: DEL and BS are Backspace, NUL its extended key.
std::optional<KeyPress> SingleByteKey(std::uint8_t byte, std::uint8_t shift);
// `parameters` are the parameter bytes between the introducer and `final_byte`; `alt` is the
// Alt bit of an ESC prefix.
std::optional<KeyPress> InterpretCsi(std::string_view parameters, std::uint8_t final_byte,
                                     std::uint8_t alt);
std::optional<KeyPress> InterpretSs3(std::string_view parameters, std::uint8_t final_byte,
                                     std::uint8_t alt);

}  // namespace halfcell::platform::decoder_tables
