// The key decoder: terminal input bytes to PC-style key presses. Terminals report extended
// keys as escape sequences (CSI "ESC [", SS3 "ESC O", the Linux console's "ESC [ [" and the
// rxvt forms), and a lone ESC byte only becomes the Esc key once nothing has followed it for
// kEscTimeoutMs. A sequence that is not understood is dropped whole, so none of its bytes ever
// turns up as typed text. This file cuts the bytes into sequences; what each one means is in
// keyboard_decoder_tables.cpp.
#include <string_view>

#include "devices/keyboard.h"
#include "devices/keyboard_decoder_tables.h"
#include "ground/code_page.h"

namespace halfcell::platform {
namespace {

using decoder_tables::CharacterKey;
using decoder_tables::Extended;
using decoder_tables::InterpretCsi;
using decoder_tables::InterpretSs3;
using decoder_tables::kEscByte;
using decoder_tables::SingleByteKey;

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
  if (std::optional<std::uint8_t> byte = HighByteOfGlyph(bytes.substr(0, length))) {
    return Deliver(length, CharacterKey(*byte, 0));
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
