// The console of a command that runs without the full screen. The flows write the screen model
// as always, but it is shown nowhere; no key ever comes; the pause prompts are skipped. A wait
// blocks on what it was given besides the keyboard (the serial port) and on the signals, and,
// while a deadline is set, only until then: a wait that reaches it throws WaitDeadlinePassed.
#pragma once

#include <cstdint>

namespace halfcell {

struct WaitDeadlinePassed {};

class HeadlessRun {
 public:
  HeadlessRun();
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // A monotonic time in milliseconds (platform/clock.h), or 0 for none.
  static void SetDeadline(std::uint64_t monotonic_ms);
};

}  // namespace halfcell
