// Code page 437, the character set of the text screen: every byte 0-255 has a printable glyph
// (0x01-0x1F and 0x7F are pictures, never controls), so a byte shown through this table can
// never act on a terminal. Pure tables; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halfcell::platform {

// The UTF-8 text of the glyph that shows a byte (0 and 32 are a blank).
const std::string& GlyphOf(std::uint8_t byte);
// The printable ASCII character that stands in for a byte's glyph on a terminal that cannot
// show UTF-8: the byte itself from 32 to 126, a look-alike or "?" for the rest.
char AsciiStandInOf(std::uint8_t byte);
// The byte 128-255 whose glyph is this UTF-8 text: how a typed character that the code page
// holds becomes its byte. None for any other text.
std::optional<std::uint8_t> HighByteOfGlyph(std::string_view glyph);

}  // namespace halfcell::platform
