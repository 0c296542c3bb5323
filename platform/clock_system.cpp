// The system clock: local time of day, a monotonic millisecond count and a sleep.
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace halfcell::platform {
namespace {

class SystemClock : public Clock {
 public:
  double SecondsSinceMidnight() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
           static_cast<double>(now.tv_nsec) / 1e9;
  }

  std::uint64_t MonotonicMs() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
  }

  void SleepMs(int ms) override {
    if (ms <= 0) return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // A signal that interrupts the sleep must not shorten it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

SystemClock system_clock;
Clock* installed_clock = nullptr;

}  // namespace

Clock& TheClock() { return installed_clock != nullptr ? *installed_clock : system_clock; }
void UseClock(Clock* clock) { installed_clock = clock; }

}  // namespace halfcell::platform
