/*
 * Feeds KeyDecoder the bytes that terminals send and checks the key presses that come out. Add
 * takes a byte with its arrival time in milliseconds, Tick tells the decoder how late it is, Next
 * hands out finished keys and Partial says whether a sequence is still open. The tests pass times
 * that never go back, and drain the keys before they ask for Partial. One table covers sequences
 * complete in themselves, the other those that only time can settle, and a last loop cuts
 * sequences short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/keyboard.h"

namespace halfcell::platform {
namespace {

// A key with a character is compared with scan code 0, and an extended key, built by Ext, with
// character 0. Esc, below, is expected with both.
KeyPress Char(std::uint8_t c, std::uint8_t shift = 0) { return {c, 0, shift}; }
KeyPress Ext(std::uint8_t s, std::uint8_t shift = 0) { return {0, s, shift}; }
const KeyPress kEscKey{27, scan::kEsc, 0};

std::vector<KeyPress> Drain(KeyDecoder& decoder) {
  std::vector<KeyPress> keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

std::vector<KeyPress> DecodeAtOnce(const std::string& bytes) {
  KeyDecoder decoder;
  // All bytes share one time and Tick is not called, so no timeout can help: a case has to be
  // settled by its bytes alone. The cast keeps bytes above 127 from turning negative where char is
  // signed.
  for (char c : bytes) decoder.Add(static_cast<std::uint8_t>(c), 1000);
  std::vector<KeyPress> keys = Drain(decoder);
  EXPECT_FALSE(decoder.Partial()) << "sequence left unfinished";
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<KeyPress> keys;
};

TEST(KeyDecoder, DecodesTheSequencesOfCommonTerminals) {
  // The modifier parameter is 1 plus a bit set of Shift 1, Alt 2 and Ctrl 4: in "1;4A" 4 - 1 = 3
  // is Shift and Alt, in "67;6u" 6 - 1 = 5 is Shift and Ctrl, and C (67) with Ctrl becomes
  // character 3. After SS3, A is plain Up but C and D are Ctrl+Right and Ctrl+Left. The x behind a
  // dropped sequence shows that decoding resumes right after it. Alt+1 is written as two literals
  // because "\x1b1" would be read as one hex escape.
  const std::vector<DecodeCase> cases = {
      {"letter keeps case", "aZ", {Char('a'), Char('Z')}},
      {"DEL is Backspace", "\x7f", {Char(8)}},
      {"BS is Backspace", "\x08", {Char(8)}},
      {"Enter arrives as CR", "\r", {Char(13)}},
      {"Tab", "\t", {Char(9)}},
      {"Ctrl+C arrives as a key", "\x03", {Char(3)}},
      {"F1 xterm", "\x1bOP", {Ext(scan::kF1)}},
      {"F1 Linux console", "\x1b[[A", {Ext(scan::kF1)}},
      {"F5 Linux console", "\x1b[[E", {Ext(63)}},
      {"F1 rxvt", "\x1b[11~", {Ext(scan::kF1)}},
      {"Shift+F1", "\x1b[1;2P", {Ext(scan::kF1, kShiftBits)}},
      {"Shift+F1 older form", "\x1b[2P", {Ext(scan::kF1, kShiftBits)}},
      {"Ctrl+F1 in SS3 with modifier", "\x1bO5P", {Ext(scan::kF1, kCtrlBit)}},
      {"F4", "\x1bOS", {Ext(62)}},
      {"F5", "\x1b[15~", {Ext(63)}},
      {"F6", "\x1b[17~", {Ext(64)}},
      {"F10", "\x1b[21~", {Ext(68)}},
      {"Up", "\x1b[A", {Ext(scan::kUp)}},
      {"Down", "\x1b[B", {Ext(scan::kDown)}},
      {"Right", "\x1b[C", {Ext(scan::kRight)}},
      {"Left", "\x1b[D", {Ext(scan::kLeft)}},
      {"Up in application mode", "\x1bOA", {Ext(scan::kUp)}},
      {"Home CSI", "\x1b[H", {Ext(scan::kHome)}},
      {"End CSI", "\x1b[F", {Ext(scan::kEnd)}},
      {"Home SS3", "\x1bOH", {Ext(scan::kHome)}},
      {"End SS3", "\x1bOF", {Ext(scan::kEnd)}},
      {"Home tilde 1", "\x1b[1~", {Ext(scan::kHome)}},
      {"End tilde 4", "\x1b[4~", {Ext(scan::kEnd)}},
      {"Home tilde 7", "\x1b[7~", {Ext(scan::kHome)}},
      {"End tilde 8", "\x1b[8~", {Ext(scan::kEnd)}},
      {"Ins", "\x1b[2~", {Ext(scan::kIns)}},
      {"Del", "\x1b[3~", {Ext(scan::kDel)}},
      {"PgUp", "\x1b[5~", {Ext(scan::kPgUp)}},
      {"PgDn", "\x1b[6~", {Ext(scan::kPgDn)}},
      {"Ctrl+Left", "\x1b[1;5D", {Ext(scan::kCtrlLeft, kCtrlBit)}},
      {"Ctrl+Right", "\x1b[1;5C", {Ext(scan::kCtrlRight, kCtrlBit)}},
      {"Ctrl+Left SS3 form", "\x1bOD", {Ext(scan::kCtrlLeft, kCtrlBit)}},
      {"Ctrl+Right SS3 form", "\x1bOC", {Ext(scan::kCtrlRight, kCtrlBit)}},
      {"Ctrl+Left rxvt", "\x1bOd", {Ext(scan::kCtrlLeft, kCtrlBit)}},
      {"Ctrl+End", "\x1b[1;5F", {Ext(scan::kCtrlEnd, kCtrlBit)}},
      {"Ctrl+End tilde", "\x1b[4;5~", {Ext(scan::kCtrlEnd, kCtrlBit)}},
      {"Shift+Del rxvt", "\x1b[3$", {Ext(scan::kDel, kShiftBits)}},
      {"Alt+Shift+Up", "\x1b[1;4A", {Ext(scan::kUp, kShiftBits | kAltBit)}},
      {"Alt+q is the PC's Alt+Q", "\x1bq", {Ext(16, kAltBit)}},
      {"Alt+m", "\x1bm", {Ext(50, kAltBit)}},
      {"Alt+1",
       "\x1b"
       "1",
       {Ext(120, kAltBit)}},
      {"Alt prefix on a sequence", "\x1b\x1bOP", {Ext(scan::kF1, kAltBit)}},
      {"Ctrl+Esc reported", "\x1b[27;5u", {KeyPress{27, scan::kEsc, kCtrlBit}}},
      {"Shift+Esc reported by xterm", "\x1b[27;2;27~", {KeyPress{27, scan::kEsc, kShiftBits}}},
      {"Ctrl+C reported by xterm is the break character", "\x1b[27;5;99~", {Char(3, kCtrlBit)}},
      {"Ctrl+Shift+C reported", "\x1b[67;6u", {Char(3, kCtrlBit | kShiftBits)}},
      // Ctrl+@ has no character of its own: it is the extended key that the NUL byte gives.
      {"Ctrl+@ reported", "\x1b[64;5u", {Ext(3, kCtrlBit)}},
      {"keypad Enter", "\x1bOM", {Char(13)}},
      {"keypad digit", "\x1bOq", {Char('1')}},
      {"UTF-8 letter in the code page", "\xc3\xa9", {Char(0x82)}},
      {"UTF-8 letter not in it is dropped",
       "\xe2\x82\xac"
       "x",
       {Char('x')}},
      {"stray continuation byte dropped", "\x80y", {Char('y')}},
      {"keys in one read",
       "\x1b[Aab\x1bOP",
       {Ext(scan::kUp), Char('a'), Char('b'), Ext(scan::kF1)}},
      {"unknown tilde key dropped whole", "\x1b[99~x", {Char('x')}},
      {"unknown final dropped whole", "\x1b[1;5Xx", {Char('x')}},
      {"mouse report dropped whole", "\x1b[<0;10;5Mx", {Char('x')}},
      {"unknown SS3 dropped whole", "\x1bOzx", {Char('x')}},
      {"intermediate bytes dropped whole", "\x1b[1 qx", {Char('x')}},
      {"sequence cut by a control byte", "\x1b[1;\x03", {Char(3)}},
      {"sequence cut by a new sequence", "\x1b[1\x1b[A", {Ext(scan::kUp)}},
      {"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~x", {Char('x')}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeAtOnce(c.bytes), c.keys) << c.name;
  }
}

struct TimedByte {
  std::uint8_t byte;
  std::uint64_t at_ms;
};

std::vector<TimedByte> At(const std::string& bytes, std::uint64_t at_ms) {
  std::vector<TimedByte> timed;
  for (char c : bytes) timed.push_back({static_cast<std::uint8_t>(c), at_ms});
  return timed;
}

std::vector<TimedByte> Then(std::vector<TimedByte> first, const std::vector<TimedByte>& next) {
  first.insert(first.end(), next.begin(), next.end());
  return first;
}

// The bytes go in at their own times, then comes one Tick at tick_ms; keys and partial are what
// must hold after that.
struct TimeoutCase {
  const char* name;
  std::vector<TimedByte> bytes;
  std::uint64_t tick_ms;
  std::vector<KeyPress> keys;
  bool partial;
};

TEST(KeyDecoder, ResolvesALoneEscOnlyOnceItsTimeIsUp) {
  // The limit is 50 ms and counts as reached at exactly 50: an ESC at 1000 is still open at 1049
  // and is Esc at 1050. It runs from the latest byte, not the first: ESC, [ and A at 1000, 1030
  // and 1070 span 70 ms but have gaps of 30 and 40, so they join to Up. Add has to apply the limit
  // too, before it takes the new byte; otherwise the x at 1050 would become Alt+x.
  const std::vector<TimeoutCase> cases = {
      {"49 ms: nothing yet", {{0x1b, 1000}}, 1049, {}, true},
      {"50 ms: Esc", {{0x1b, 1000}}, 1050, {kEscKey}, false},
      {"a sequence split across reads joins",
       {{0x1b, 1000}, {'[', 1030}, {'A', 1070}},
       1070,
       {Ext(scan::kUp)},
       false},
      {"a byte after the timeout is its own key",
       {{0x1b, 1000}, {'x', 1050}},
       1050,
       {kEscKey, Char('x')},
       false},
      {"a byte inside the timeout is Alt+key",
       {{0x1b, 1000}, {'x', 1049}},
       1049,
       {Ext(45, kAltBit)},
       false},
      {"ESC ESC is Alt+Esc", {{0x1b, 1000}, {0x1b, 1001}}, 1051, {Ext(scan::kEsc, kAltBit)}, false},
      {"unfinished CSI is dropped",
       {{0x1b, 1000}, {'[', 1000}, {'1', 1000}, {';', 1000}},
       1050,
       {},
       false},
      {"unfinished UTF-8 is dropped", {{0xc3, 1000}}, 1050, {}, false},
      {"skipping an overlong sequence stops at its timeout",
       Then(At("\x1b[" + std::string(40, '1'), 1000), At("7", 1100)),
       1100,
       {Char('7')},
       false},
  };
  for (const TimeoutCase& c : cases) {
    KeyDecoder decoder;
    for (const TimedByte& b : c.bytes) decoder.Add(b.byte, b.at_ms);
    decoder.Tick(c.tick_ms);
    EXPECT_EQ(Drain(decoder), c.keys) << c.name;
    EXPECT_EQ(decoder.Partial(), c.partial) << c.name;
  }
}

TEST(KeyDecoder, NeverDeliversPartOfASequenceAsText) {
  // Every prefix of every well-formed sequence, followed by its timeout, yields at most one
  // key and never a printable character other than the Alt forms of "[" and "O".
  const std::vector<std::string> sequences = {"\x1b[1;5D", "\x1b[15~",   "\x1b[[A",
                                              "\x1bO5P",   "\x1b[27;5u", "\x1b\x1b[A"};
  for (const std::string& sequence : sequences) {
    // Starts at 2 because a lone ESC rightly gives the Esc key, which has a character and no Alt.
    // It stops before the full length: "\x1b[1;5D" has 6 bytes and is cut at 2 to 5.
    for (std::size_t length = 2; length < sequence.size(); ++length) {
      KeyDecoder decoder;
      for (std::size_t i = 0; i < length; ++i) decoder.Add(sequence[i], 1000);
      decoder.Tick(1050);
      const std::vector<KeyPress> keys = Drain(decoder);
      ASSERT_LE(keys.size(), 1u) << sequence.substr(1) << " cut at " << length;
      // A key with character 0 cannot end up as text, so only the others need the Alt bit.
      if (!keys.empty() && keys[0].character != 0) {
        EXPECT_TRUE(keys[0].shift & kAltBit) << sequence.substr(1) << " cut at " << length;
      }
      // The Tick came 50 ms after the last byte, so nothing may stay open to swallow the next key.
      EXPECT_FALSE(decoder.Partial());
    }
  }
}

}  // namespace
}  // namespace halfcell::platform
