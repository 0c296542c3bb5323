// The key decoder: terminal input bytes to PC-style key presses. Terminals report extended
// keys as escape sequences (CSI "ESC [", SS3 "ESC O", the Linux console's "ESC [ [" and the
// rxvt forms), and a lone ESC byte only becomes the Esc key once nothing has followed it for
// kEscTimeoutMs. A sequence that is not understood is dropped whole, so none of its bytes ever
// turns up as typed text.
#include <array>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/keyboard.h"
#include "platform/terminal_console.h"

namespace halfcell::platform {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;
// No key a terminal sends is longer; anything that is, is junk and is dropped.
constexpr std::size_t kLongestSequence = 32;

enum class ParseStatus { kIncomplete, kDone };

struct ParseResult {
  ParseStatus status;
  std::size_t length = 0;            // bytes consumed when done
  std::optional<KeyPress> key = {};  // none: the bytes are dropped
  bool overlong = false;             // the rest of this sequence is to be skipped as it comes
};

ParseResult Incomplete() { return {ParseStatus::kIncomplete}; }
ParseResult Drop(std::size_t length) { return {ParseStatus::kDone, length}; }
ParseResult Deliver(std::size_t length, KeyPress key) { return {ParseStatus::kDone, length, key}; }

// The terminal's modifier parameter is 1 + bits (Shift 1, Alt 2, Ctrl 4).
std::uint8_t ShiftFromModifier(int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  std::uint8_t shift = 0;
  if (bits & 1) shift |= kShiftBits;
  if (bits & 2) shift |= kAltBit;
  if (bits & 4) shift |= kCtrlBit;
  return shift;
}

KeyPress Extended(std::uint8_t scan_code, std::uint8_t shift) { return {0, scan_code, shift}; }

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

// One byte outside any sequence.
std::optional<KeyPress> SingleByteKey(std::uint8_t byte, std::uint8_t shift) {
  if (byte == 0x7F || byte == 0x08) return CharacterKey(8, shift);
  if (byte == 0x00) return Extended(scan::kNul, shift);
  return CharacterKey(byte, shift);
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

bool IsParameterByte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediateByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// A control sequence whose body starts at `start` (after "ESC [" or "ESC O").
ParseResult ParseSequence(std::string_view bytes, std::size_t start, bool csi, std::uint8_t alt) {
  std::size_t i = start;
  if (i >= bytes.size()) return Incomplete();
  if (csi && static_cast<std::uint8_t>(bytes[i]) == '[') {  // Linux console F1-F5
    if (i + 1 >= bytes.size()) return Incomplete();
    const std::uint8_t final_byte = static_cast<std::uint8_t>(bytes[i + 1]);
    if (final_byte >= 'A' && final_byte <= 'E') {
      return Deliver(i + 2, Extended(static_cast<std::uint8_t>(scan::kF1 + final_byte - 'A'), alt));
    }
    return IsFinalByte(final_byte) ? Drop(i + 2) : Drop(i + 1);
  }
  while (i < bytes.size() && IsParameterByte(static_cast<std::uint8_t>(bytes[i]))) ++i;
  const std::size_t parameters_end = i;
  // rxvt ends Shift+editing keys with "$", which is otherwise an intermediate byte.
  if (csi && i < bytes.size() && bytes[i] == '$' && i > start) {
    return {ParseStatus::kDone, i + 1,
            InterpretCsi(bytes.substr(start, parameters_end - start), '$', alt)};
  }
  while (i < bytes.size() && IsIntermediateByte(static_cast<std::uint8_t>(bytes[i]))) ++i;
  if (i >= bytes.size()) {
    if (bytes.size() < kLongestSequence) return Incomplete();
    return {ParseStatus::kDone, bytes.size(), std::nullopt, true};
  }
  const std::uint8_t final_byte = static_cast<std::uint8_t>(bytes[i]);
  // A byte that cannot continue a sequence cuts it short: what came before is dropped and the
  // byte is decoded on its own.
  if (!IsFinalByte(final_byte)) return Drop(i);
  if (parameters_end != i) return Drop(i + 1);  // intermediates: no key uses them
  const std::string_view parameters = bytes.substr(start, parameters_end - start);
  return {
      ParseStatus::kDone, i + 1,
      csi ? InterpretCsi(parameters, final_byte, alt) : InterpretSs3(parameters, final_byte, alt)};
}

// Terminals send text as UTF-8; a character that code page 437 holds becomes its byte.
ParseResult ParseUtf8(std::string_view bytes) {
  const std::uint8_t lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4) return Drop(1);
  char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return Incomplete();
    const std::uint8_t next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return Drop(i);
    code = (code << 6) | (next & 0x3F);
  }
  static const std::array<std::string_view, 128> glyphs = [] {
    std::array<std::string_view, 128> table;
    for (int byte = 128; byte < 256; ++byte) table[byte - 128] = GlyphOf(byte);
    return table;
  }();
  const std::string_view encoded = bytes.substr(0, length);
  for (int byte = 128; byte < 256; ++byte) {
    if (glyphs[byte - 128] == encoded) {
      return Deliver(length, CharacterKey(static_cast<std::uint8_t>(byte), 0));
    }
  }
  return Drop(length);
}

ParseResult Parse(std::string_view bytes) {
  const std::uint8_t first = static_cast<std::uint8_t>(bytes[0]);
  if (first >= 0x80) return ParseUtf8(bytes);
  if (first != kEscByte) return {ParseStatus::kDone, 1, SingleByteKey(first, 0)};
  if (bytes.size() < 2) return Incomplete();
  const std::uint8_t second = static_cast<std::uint8_t>(bytes[1]);
  if (second == '[') return ParseSequence(bytes, 2, true, 0);
  if (second == 'O') return ParseSequence(bytes, 2, false, 0);
  if (second == kEscByte) {
    // ESC ESC is Alt+Esc, or the Alt prefix in front of a sequence (Alt+F1 as ESC ESC O P).
    if (bytes.size() < 3) return Incomplete();
    const std::uint8_t third = static_cast<std::uint8_t>(bytes[2]);
    if (third == '[') return ParseSequence(bytes, 3, true, kAltBit);
    if (third == 'O') return ParseSequence(bytes, 3, false, kAltBit);
    return Deliver(2, CharacterKey(kEscByte, kAltBit));
  }
  if (second >= 0x80) return Drop(1);  // Alt with a non-ASCII key: keep the key itself
  return {ParseStatus::kDone, 2, SingleByteKey(second, kAltBit)};
}

// What an unfinished sequence means once its time is up.
std::optional<KeyPress> TimedOut(std::string_view bytes) {
  if (bytes == "\x1b") return CharacterKey(kEscByte, 0);
  if (bytes == "\x1b\x1b") return CharacterKey(kEscByte, kAltBit);
  if (bytes == "\x1b[") return CharacterKey('[', kAltBit);
  if (bytes == "\x1bO") return CharacterKey('O', kAltBit);
  return std::nullopt;
}

}  // namespace

void KeyDecoder::Add(std::uint8_t byte, std::uint64_t now_ms) {
  Tick(now_ms);
  pending_ += static_cast<char>(byte);
  pending_since_ = now_ms;
  Decode(false);
}

void KeyDecoder::Tick(std::uint64_t now_ms) {
  if (now_ms - pending_since_ < kEscTimeoutMs) return;
  skipping_ = false;
  if (!pending_.empty()) Decode(true);
}

std::optional<KeyPress> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  KeyPress key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyDecoder::Partial() const { return !pending_.empty(); }

void KeyDecoder::Decode(bool timed_out) {
  // The tail of an overlong sequence: its parameter and intermediate bytes, then its final.
  while (skipping_ && !pending_.empty()) {
    const std::uint8_t byte = static_cast<std::uint8_t>(pending_[0]);
    if (IsParameterByte(byte) || IsIntermediateByte(byte)) {
      pending_.erase(0, 1);
      continue;
    }
    skipping_ = false;
    if (IsFinalByte(byte)) pending_.erase(0, 1);
  }
  if (timed_out) skipping_ = false;
  while (!pending_.empty()) {
    const ParseResult result = Parse(pending_);
    if (result.status == ParseStatus::kIncomplete) {
      if (!timed_out) return;
      if (std::optional<KeyPress> key = TimedOut(pending_)) keys_.push_back(*key);
      pending_.clear();
      return;
    }
    if (result.key) keys_.push_back(*result.key);
    pending_.erase(0, result.length);
    if (result.overlong) {
      skipping_ = true;
      return Decode(timed_out);
    }
  }
}

}  // namespace halfcell::platform
