/*
 * Sleeping moves the fake time at once; a non-positive sleep is only counted.
 */
#include "support/fake_clock.h"

namespace halfcell::test_support {

void FakeClock::SleepMs(int ms) {
  ++sleeps;
  if (ms <= 0) return;
  slept_ms += static_cast<std::uint64_t>(ms);
  now_ms += static_cast<std::uint64_t>(ms);
}

}  // namespace halfcell::test_support
