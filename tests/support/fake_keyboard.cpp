/*
 * Encodes key presses as the byte sequences an xterm-like terminal sends and plays typed bytes
 * back to a program that reads its keyboard. Bytes wait in typed_, which ReadAvailable drains from
 * the front. Chunks queued by TypeInTurns stay out of reach until WaitReadable finds typed_ empty
 * and moves one over. Waiting moves the fake clock, if one was given, instead of sleeping.
 */
#include "support/fake_keyboard.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "devices/terminal_session.h"

namespace halfcell::test_support {
namespace {

namespace scan = platform::scan;

// The xterm modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so Shift+Ctrl gives 1 + 1 + 4
// = 6 and no modifier gives 1.
int ModifierOf(std::uint8_t shift) {
  int modifier = 1;
  if (shift & platform::kShiftBits) modifier += 1;
  if (shift & platform::kAltBit) modifier += 2;
  if (shift & platform::kCtrlBit) modifier += 4;
  return modifier;
}

// "ESC [ 1 ; m X" or, without modifiers, the plain form given.
std::string Letter(char final_byte, int modifier, const std::string& plain) {
  if (modifier == 1) return plain;
  std::string text = "\x1b[1;";
  text += std::to_string(modifier);
  return text + final_byte;
}

std::string Tilde(int number, int modifier) {
  std::string text = "\x1b[";
  text += std::to_string(number);
  if (modifier != 1) {
    text += ';';
    text += std::to_string(modifier);
  }
  return text + "~";
}

}  // namespace

std::string FakeKeyboard::KeyBytes(platform::KeyPress key) {
  const int modifier = ModifierOf(key.shift);
  if (key.character == 27) {
    if (modifier == 1) return "\x1b";
    if (modifier == 3) return "\x1b\x1b";  // Alt alone: the ESC prefix
    std::string text = "\x1b[27;";
    text += std::to_string(modifier);
    return text + "u";
  }
  if (key.character != 0) {
    // Shift and Ctrl are not encoded here, so the character must already reflect them; only Alt
    // adds a prefix.
    const char byte = key.character == 8 ? '\x7f' : static_cast<char>(key.character);
    return (key.shift & platform::kAltBit) ? std::string("\x1b") + byte : std::string(1, byte);
  }
  // The Ctrl scan codes below add Ctrl's 4 themselves, so the bit is taken out first: Ctrl+Left
  // gives 1 + 4 = 5, where counting the bit too would give 9.
  const int plain_modifier = ModifierOf(key.shift & ~platform::kCtrlBit);
  switch (key.scan) {
    case scan::kEsc:
      return "\x1b\x1b";  // Alt+Esc
    case scan::kF1:
      return Letter('P', modifier, "\x1bOP");
    case scan::kF1 + 1:
      return Letter('Q', modifier, "\x1bOQ");
    case scan::kF1 + 2:
      return Letter('R', modifier, "\x1bOR");
    case scan::kF1 + 3:
      return Letter('S', modifier, "\x1bOS");
    case scan::kF1 + 4:
      return Tilde(15, modifier);
    case scan::kF1 + 5:
      return Tilde(17, modifier);
    case scan::kF1 + 6:
      return Tilde(18, modifier);
    case scan::kF1 + 7:
      return Tilde(19, modifier);
    case scan::kF1 + 8:
      return Tilde(20, modifier);
    case scan::kF1 + 9:
      return Tilde(21, modifier);
    case scan::kUp:
      return Letter('A', modifier, "\x1b[A");
    case scan::kDown:
      return Letter('B', modifier, "\x1b[B");
    case scan::kRight:
      return Letter('C', modifier, "\x1b[C");
    case scan::kLeft:
      return Letter('D', modifier, "\x1b[D");
    case scan::kHome:
      return Letter('H', modifier, "\x1b[H");
    case scan::kEnd:
      return Letter('F', modifier, "\x1b[F");
    case scan::kIns:
      return Tilde(2, modifier);
    case scan::kDel:
      return Tilde(3, modifier);
    case scan::kPgUp:
      return Tilde(5, modifier);
    case scan::kPgDn:
      return Tilde(6, modifier);
    case scan::kCtrlLeft:
      return Letter('D', plain_modifier + 4, "");
    case scan::kCtrlRight:
      return Letter('C', plain_modifier + 4, "");
    case scan::kCtrlEnd:
      return Letter('F', plain_modifier + 4, "");
    default:
      throw std::invalid_argument("FakeKeyboard: no byte form for this key");
  }
}

std::size_t FakeKeyboard::ReadAvailable(std::uint8_t* buffer, std::size_t n) {
  const std::size_t count = std::min(n, typed_.size());
  std::memcpy(buffer, typed_.data(), count);
  typed_.erase(0, count);
  return count;
}

bool FakeKeyboard::WaitReadable(int timeout_ms, int also) {
  ++waits;
  wait_timeouts.push_back(timeout_ms);
  if (!typed_.empty()) return true;
  // The callback may type, so typed_ is checked again before a turn is used up.
  if (on_wait) on_wait();
  if (!typed_.empty()) return true;
  if (!turns_.empty()) {
    if (clock_ != nullptr) clock_->Advance(gap_ms_);
    typed_ += turns_.front();
    turns_.pop_front();
    return true;
  }
  if (timeout_ms >= 0) {
    if (clock_ != nullptr) clock_->Advance(static_cast<std::uint64_t>(timeout_ms));
    return false;
  }
  // What the self-pipe of the signal handlers and a port's descriptor would do.
  pollfd wake{platform::SignalWakeDescriptor(), POLLIN, 0};
  // A descriptor passed in is not polled, since a fake port's is not a real one; being
  // non-negative is enough. The signal pipe is polled with timeout 0, so this cannot hang.
  if (also >= 0 || (wake.fd >= 0 && poll(&wake, 1, 0) == 1)) return true;
  throw std::logic_error("FakeKeyboard: waiting for a key that the test never types");
}

// New chunks queue behind those left over, but the gap is shared: the last call sets it for all of
// them.
void FakeKeyboard::TypeInTurns(std::vector<std::string> chunks, std::uint64_t gap_ms) {
  turns_.insert(turns_.end(), chunks.begin(), chunks.end());
  gap_ms_ = gap_ms;
}

// Queued turns survive, since they stand for keys not yet typed.
void FakeKeyboard::DiscardInput() {
  ++discards;
  typed_.clear();
}

}  // namespace halfcell::test_support
