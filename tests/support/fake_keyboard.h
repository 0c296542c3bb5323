// A keyboard that a test types on: raw terminal bytes (Type("\x1bOP") is F1 from xterm) or
// decoded key presses (Press, encoded into the bytes a terminal sends). A wait with a timeout
// lets that much time pass on the fake clock; a wait without one, with nothing typed, fails
// the test instead of hanging it, unless `on_wait` types something.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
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
  bool Empty() const { return typed_.empty(); }

  std::size_t ReadAvailable(std::uint8_t* buffer, std::size_t n) override;
  bool WaitReadable(int timeout_ms, int also) override;
  void DiscardInput() override;

  // Called when a wait finds nothing typed, before the wait gives up or lets time pass.
  std::function<void()> on_wait;
  int waits = 0;
  int discards = 0;

 private:
  FakeClock* clock_;
  std::string typed_;
};

}  // namespace halfcell::test_support
