// The clock: the time of day for the capture file's name, a monotonic clock for the key
// decoder's Esc timeout, and a sleep for the fixed delay of the fatal report.
#pragma once

#include <cstdint>

namespace halfcell::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in seconds since midnight, with its fraction.
  virtual double SecondsSinceMidnight() = 0;
  virtual std::uint64_t MonotonicMs() = 0;
  virtual void SleepMs(int ms) = 0;
};

// The clock in use: the system's unless a test installed another (nullptr restores it).
Clock& TheClock();
void UseClock(Clock* clock);

}  // namespace halfcell::platform
