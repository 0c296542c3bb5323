// A keyboard that a test types on: raw terminal bytes (Type("\x1bOP") is F1 from xterm) or
// decoded key presses (Press, encoded into the bytes a terminal sends). A wait with a timeout
// lets that much time pass on the fake clock; a wait without one, with nothing typed, ends
// when it also waits for a descriptor (a fake port's steps come when the program looks at the
// port again) or a signal waits to be acted on, and otherwise throws std::logic_error (failing the
// test instead of hanging it), unless a turn or `on_wait` types something.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/keyboard.h"
#include "support/fake_clock.h"

namespace halfcell::test_support {

class FakeKeyboard : public platform::KeyboardDevice {
 public:
  explicit FakeKeyboard(FakeClock* clock = nullptr) : clock_(clock) {}

  void Type(std::string_view bytes) { typed_ += bytes; }
  void Press(platform::KeyPress key) { typed_ += KeyBytes(key); }
  // The bytes a terminal sends for a key press (xterm forms; Esc with Shift, Ctrl or Alt in
  // the forms that carry its modifiers).
  static std::string KeyBytes(platform::KeyPress key);
  // Types one chunk at each wait that finds nothing typed, after `gap_ms` have passed, as a
  // person types: a lone ESC among the chunks is then the Esc key, not an Alt prefix.
  void TypeInTurns(std::vector<std::string> chunks, std::uint64_t gap_ms = 100);
  bool Empty() const { return typed_.empty() && turns_.empty(); }

  std::size_t ReadAvailable(std::uint8_t* buffer, std::size_t n) override;
  bool WaitReadable(int timeout_ms, int also) override;
  void DiscardInput() override;

  // Called when a wait finds nothing typed, before the next turn is typed or the wait gives up
  // or lets time pass; it may look at the screen or type.
  std::function<void()> on_wait;
  int waits = 0;
  int discards = 0;
  // The timeout of every wait, oldest first (-1: none).
  std::vector<int> wait_timeouts;

 private:
  FakeClock* clock_;
  std::string typed_;
  std::deque<std::string> turns_;
  std::uint64_t gap_ms_ = 100;
};

}  // namespace halfcell::test_support
