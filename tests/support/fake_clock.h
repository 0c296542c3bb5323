// A clock that stands still until the test moves it; SleepMs moves it by the time slept.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace halfcell::test_support {

class FakeClock : public platform::Clock {
 public:
  double SecondsSinceMidnight() override { return seconds_since_midnight + now_ms / 1000.0; }
  std::uint64_t MonotonicMs() override { return now_ms; }
  void SleepMs(int ms) override;
  void Advance(std::uint64_t ms) { now_ms += ms; }

  // The time of day at monotonic time 0; the test sets it (for example 13 * 3600 + 5 * 60 + 9
  // for 13:05:09).
  double seconds_since_midnight = 0;
  std::uint64_t now_ms = 1000;
  int sleeps = 0;
  std::uint64_t slept_ms = 0;
};

}  // namespace halfcell::test_support
