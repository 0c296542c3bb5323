// The key decoder on arbitrary terminal bytes and pauses. The input is the byte stream, in
// which 0xFE followed by n lets n milliseconds pass (0xFE 0xFE is the byte 0xFE itself). Every
// key that comes out is well formed; once the Esc timeout has passed nothing is left pending;
// and every key, sent again in the form a terminal sends it, decodes to itself.
#include <stdexcept>
#include <vector>

#include "devices/keyboard.h"
#include "fuzz_check.h"
#include "ground/code_page.h"
#include "support/fake_keyboard.h"

namespace {

using halfcell::platform::KeyDecoder;
using halfcell::platform::KeyPress;
namespace platform = halfcell::platform;

std::string Describe(const KeyPress& key) {
  return "{" + std::to_string(key.character) + "," + std::to_string(key.scan) + "," +
         std::to_string(key.shift) + "}";
}

void Drain(KeyDecoder& decoder, std::vector<KeyPress>& keys) {
  while (std::optional<KeyPress> key = decoder.Next()) keys.push_back(*key);
}

// The bytes a terminal sends for a key: text as UTF-8 (a byte above 127 as the glyph that code
// page 437 gives it), everything else in the xterm forms of the test keyboard.
std::optional<std::string> TerminalForm(const KeyPress& key) {
  if (key.character >= 0x80) {
    if (key.shift & platform::kAltBit) return std::nullopt;
    return platform::GlyphOf(key.character);
  }
  try {
    return halfcell::test_support::FakeKeyboard::KeyBytes(key);
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // a key that the test keyboard has no form for
  }
}

// A typed character's form carries only the Alt prefix, and the Esc key of an Alt+Esc only its
// scan code, so Shift and Ctrl cannot come back for those.
bool SameKey(const KeyPress& sent, const KeyPress& got) {
  if (sent.character != 0 && sent.character != 27) {
    return got.character == sent.character && got.scan == sent.scan &&
           (got.shift & platform::kAltBit) == (sent.shift & platform::kAltBit);
  }
  if (sent.character == 0 && sent.scan == platform::scan::kEsc) {
    return got.character == 0 && got.scan == sent.scan;
  }
  return got == sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  std::uint64_t now = 1000;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size && data[i + 1] != 0xFE) {
      now += data[++i];
      decoder.Tick(now);
    } else {
      if (data[i] == 0xFE) ++i;
      decoder.Add(data[i < size ? i : size - 1], now);
    }
    Drain(decoder, keys);
  }
  now += platform::kEscTimeoutMs;
  decoder.Tick(now);
  Drain(decoder, keys);
  FUZZ_REQUIRE(!decoder.Partial(), "a sequence is still pending after the Esc timeout");

  const std::uint8_t known_shift = platform::kShiftBits | platform::kCtrlBit | platform::kAltBit;
  for (const KeyPress& key : keys) {
    FUZZ_REQUIRE(key.character != 0 || key.scan != 0, "a key with neither character nor scan");
    FUZZ_REQUIRE((key.shift & ~known_shift) == 0,
                 "shift bits a terminal cannot report " + Describe(key));
    if (key.character != 0 && key.scan != 0) {
      FUZZ_REQUIRE(key.character == 27 && key.scan == platform::scan::kEsc,
                   "a character key with a scan code " + Describe(key));
    }
    const std::optional<std::string> form = TerminalForm(key);
    if (!form) continue;
    KeyDecoder again;
    std::vector<KeyPress> back;
    for (char byte : *form) again.Add(static_cast<std::uint8_t>(byte), now);
    again.Tick(now + platform::kEscTimeoutMs);
    Drain(again, back);
    FUZZ_REQUIRE(back.size() == 1 && SameKey(key, back[0]),
                 Describe(key) + " sent as " + halfcell::fuzz::Shown(*form) + " came back as " +
                     (back.empty() ? std::string("nothing") : Describe(back[0])) +
                     (back.size() > 1 ? " and more" : ""));
  }
  return 0;
}
