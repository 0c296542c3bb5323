// What each key sequence a terminal sends means: the cursor, editing and function keys of the
// CSI and SS3 forms with their modifier parameter, Alt with a character, and characters
// reported with their modifiers. Cutting the bytes into sequences is keyboard_decoder.cpp's.
#include "devices/keyboard_decoder_tables.h"

#include <string_view>
#include <vector>

#include "ground/ascii.h"

namespace halfcell::platform::decoder_tables {
namespace {

// The terminal's modifier parameter is 1 + bits (Shift 1, Alt 2, Ctrl 4).
std::uint8_t ShiftFromModifier(int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  std::uint8_t shift = 0;
  if (bits & 1) shift |= kShiftBits;
  if (bits & 2) shift |= kAltBit;
  if (bits & 4) shift |= kCtrlBit;
  return shift;
}

// Alt with a letter or digit is an extended key on the PC keyboard, identified by the scan
// code of the key.
std::uint8_t AltScanCode(std::uint8_t character) {
  static constexpr std::string_view kLetters = "QWERTYUIOP....ASDFGHJKL.....ZXCVBNM";
  const char letter = AsciiUpper(static_cast<char>(character));
  if (letter >= 'A' && letter <= 'Z') {
    return static_cast<std::uint8_t>(scan::kAltQ + kLetters.find(letter));
  }
  if (character >= '1' && character <= '9')
    return static_cast<std::uint8_t>(scan::kAlt1 + character - '1');
  if (character == '0') return scan::kAlt0;
  if (character == '-') return scan::kAltMinus;
  if (character == '=') return scan::kAltEquals;
  return 0;
}

std::optional<KeyPress> CursorKey(std::uint8_t final_byte, std::uint8_t shift) {
  const bool ctrl = shift & kCtrlBit;
  switch (final_byte) {
    case 'A':
      return Extended(ctrl ? scan::kCtrlUp : scan::kUp, shift);
    case 'B':
      return Extended(ctrl ? scan::kCtrlDown : scan::kDown, shift);
    case 'C':
      return Extended(ctrl ? scan::kCtrlRight : scan::kRight, shift);
    case 'D':
      return Extended(ctrl ? scan::kCtrlLeft : scan::kLeft, shift);
    case 'H':
      return Extended(ctrl ? scan::kCtrlHome : scan::kHome, shift);
    case 'F':
      return Extended(ctrl ? scan::kCtrlEnd : scan::kEnd, shift);
    case 'P':
      return Extended(scan::kF1, shift);
    case 'Q':
      return Extended(scan::kF1 + 1, shift);
    case 'R':
      return Extended(scan::kF1 + 2, shift);
    case 'S':
      return Extended(scan::kF1 + 3, shift);
    default:
      return std::nullopt;
  }
}

// The "ESC [ n ~" family (also rxvt's "$", "^" and "@" endings, which carry the modifier).
std::optional<KeyPress> TildeKey(int number, std::uint8_t shift) {
  const bool ctrl = shift & kCtrlBit;
  switch (number) {
    case 1:
    case 7:
      return Extended(ctrl ? scan::kCtrlHome : scan::kHome, shift);
    case 2:
      return Extended(scan::kIns, shift);
    case 3:
      return Extended(scan::kDel, shift);
    case 4:
    case 8:
      return Extended(ctrl ? scan::kCtrlEnd : scan::kEnd, shift);
    case 5:
      return Extended(scan::kPgUp, shift);
    case 6:
      return Extended(scan::kPgDn, shift);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Extended(static_cast<std::uint8_t>(scan::kF1 + number - 11), shift);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Extended(static_cast<std::uint8_t>(scan::kF1 + 5 + number - 17), shift);
    case 23:
      return Extended(scan::kF11, shift);
    case 24:
      return Extended(scan::kF12, shift);
    default:
      return std::nullopt;
  }
}

// A character reported with its modifiers ("ESC [ code ; m u", or xterm's
// "ESC [ 27 ; m ; code ~"): the only way a terminal tells Esc with Ctrl or Shift from Esc.
std::optional<KeyPress> ReportedCharacterKey(int code, std::uint8_t shift) {
  if (code == 127) code = 8;
  if (code <= 0 || code > 126) return std::nullopt;
  // Ctrl with a letter (or @ [ \ ] ^ _) is the control character the key sends without a
  // report; otherwise Ctrl+C in these forms would be typed as a "c" and never break a line.
  if ((shift & kCtrlBit) && !(shift & kAltBit) && code >= '@' && code <= 'z' &&
      (code <= '_' || code >= 'a')) {
    code &= 0x1F;
  }
  // Ctrl+@ masks to NUL, which is no character: it is the key that the NUL byte gives.
  if (code == 0) return SingleByteKey(0, shift);
  return CharacterKey(static_cast<std::uint8_t>(code), shift);
}

std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values;
  int value = 0;
  bool in_subparameter = false;
  for (char c : text) {
    if (c == ';') {
      values.push_back(value);
      value = 0;
      in_subparameter = false;
    } else if (c == ':') {
      in_subparameter = true;
    } else if (c >= '0' && c <= '9' && !in_subparameter) {
      if (value < 100000) value = value * 10 + (c - '0');
    }
  }
  values.push_back(value);
  return values;
}

int ParameterOr(const std::vector<int>& values, std::size_t index, int fallback) {
  return index < values.size() && values[index] != 0 ? values[index] : fallback;
}

}  // namespace

KeyPress CharacterKey(std::uint8_t character, std::uint8_t shift) {
  if (shift & kAltBit) {
    if (character == kEscByte) return Extended(scan::kEsc, shift);
    if (std::uint8_t scan_code = AltScanCode(character)) return Extended(scan_code, shift);
    if (character == 8) return Extended(scan::kAltBackspace, shift);
    if (character == 13) return Extended(scan::kAltEnter, shift);
  }
  if (character == kEscByte) return {kEscByte, scan::kEsc, shift};
  return {character, 0, shift};
}

std::optional<KeyPress> SingleByteKey(std::uint8_t byte, std::uint8_t shift) {
  if (byte == 0x7F || byte == 0x08) return CharacterKey(8, shift);
  if (byte == 0x00) return Extended(scan::kNul, shift);
  return CharacterKey(byte, shift);
}

std::optional<KeyPress> InterpretCsi(std::string_view parameters, std::uint8_t final_byte,
                                     std::uint8_t alt) {
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') {
    return std::nullopt;  // private forms: mouse reports, answers to queries
  }
  const std::vector<int> values = Parameters(parameters);
  switch (final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'H':
      return CursorKey(final_byte, ShiftFromModifier(ParameterOr(values, 1, 1)) | alt);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      // Older terminals send Shift+F1 as "ESC [ 2 P": a lone parameter is the modifier.
      const int modifier =
          values.size() == 1 ? ParameterOr(values, 0, 1) : ParameterOr(values, 1, 1);
      return CursorKey(final_byte, ShiftFromModifier(modifier) | alt);
    }
    case 'Z':
      return Extended(scan::kShiftTab, kShiftBits | alt);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift+arrows
      return CursorKey(static_cast<std::uint8_t>(AsciiUpper(static_cast<char>(final_byte))),
                       kShiftBits | alt);
    case '~': {
      const int number = ParameterOr(values, 0, 0);
      const std::uint8_t shift = ShiftFromModifier(ParameterOr(values, 1, 1)) | alt;
      if (number == 27 && values.size() >= 3) return ReportedCharacterKey(values[2], shift);
      return TildeKey(number, shift);
    }
    case '$':
      return TildeKey(ParameterOr(values, 0, 0), kShiftBits | alt);
    case '^':
      return TildeKey(ParameterOr(values, 0, 0), kCtrlBit | alt);
    case '@':
      return TildeKey(ParameterOr(values, 0, 0), kCtrlBit | kShiftBits | alt);
    case 'u':
      return ReportedCharacterKey(ParameterOr(values, 0, 0),
                                  ShiftFromModifier(ParameterOr(values, 1, 1)) | alt);
    default:
      return std::nullopt;
  }
}

std::optional<KeyPress> InterpretSs3(std::string_view parameters, std::uint8_t final_byte,
                                     std::uint8_t alt) {
  const std::vector<int> values = Parameters(parameters);
  // "ESC O 1 ; 5 P" and the older "ESC O 5 P" both carry the modifier last.
  const std::uint8_t shift = ShiftFromModifier(values.back() != 0 ? values.back() : 1) | alt;
  switch (final_byte) {
    // Cursor keys are never switched to application mode here, so "ESC O C" / "ESC O D" come
    // from terminals that send them for Ctrl+Right / Ctrl+Left.
    case 'C':
      return Extended(scan::kCtrlRight, shift | kCtrlBit);
    case 'D':
      return Extended(scan::kCtrlLeft, shift | kCtrlBit);
    case 'A':
    case 'B':
    case 'F':
    case 'H':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return CursorKey(final_byte, shift);
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Ctrl+arrows
      return CursorKey(static_cast<std::uint8_t>(AsciiUpper(static_cast<char>(final_byte))),
                       shift | kCtrlBit);
    case 'M':
      return CharacterKey(13, alt);  // keypad Enter
    case 'X':
      return CharacterKey('=', alt);
    default:
      if (final_byte >= 'j' && final_byte <= 'y') {  // keypad * + , - . / 0-9
        return CharacterKey(static_cast<std::uint8_t>(final_byte - 'j' + '*'), alt);
      }
      return std::nullopt;
  }
}

}  // namespace halfcell::platform::decoder_tables
