// The keyboard: raw bytes from the terminal decoded into key presses. The decoder is pure
// (bytes and elapsed time in, keys out) so that it is tested from a table; the device only
// reads what is there without blocking, and can wait for input without spinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "ground/keys.h"

namespace halfcell::platform {

// A key press: `character` 1-255 for a key that produces one (Enter 13, Esc 27 with scan 1,
// Backspace 8, Tab 9, Ctrl+C 3), or 0 for an extended key identified by `scan`.
struct KeyPress {
  std::uint8_t character;
  std::uint8_t scan;
  std::uint8_t shift;
  bool operator==(const KeyPress&) const = default;
};

// A lone ESC is the Esc key when nothing follows within this time.
inline constexpr std::uint64_t kEscTimeoutMs = 50;

class KeyDecoder {
 public:
  void Add(std::uint8_t byte, std::uint64_t now_ms);
  // Lets time pass: a sequence left unfinished for kEscTimeoutMs is resolved.
  void Tick(std::uint64_t now_ms);
  std::optional<KeyPress> Next();
  // True while a started sequence waits for more bytes or for its timeout.
  bool Partial() const;
  // While Partial: the time at which Tick resolves the sequence.
  std::uint64_t TimeoutAt() const { return pending_since_ + kEscTimeoutMs; }

 private:
  std::string pending_;
  std::uint64_t pending_since_ = 0;
  std::deque<KeyPress> keys_;
  bool skipping_ = false;  // inside the tail of a sequence too long to be a key
  void Decode(bool timed_out);
};

class KeyboardDevice {
 public:
  virtual ~KeyboardDevice() = default;
  // Whatever bytes are waiting, up to n; never blocks.
  virtual std::size_t ReadAvailable(std::uint8_t* buffer, std::size_t n) = 0;
  // Blocks until the keyboard or `also` (a descriptor, or -1) is readable, a signal waits to
  // be acted on, or the timeout (-1: none) runs out. True when something is readable.
  virtual bool WaitReadable(int timeout_ms, int also) = 0;
  // Drops whatever has been typed and not read.
  virtual void DiscardInput() = 0;
};

// The keyboard in use: the terminal unless a test installed another (nullptr restores it).
KeyboardDevice& Keyboard();
void UseKeyboard(KeyboardDevice* keyboard);

}  // namespace halfcell::platform
