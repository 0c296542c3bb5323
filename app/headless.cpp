#include "app/headless.h"

#include <poll.h>

#include <cerrno>

#include "devices/keyboard.h"
#include "devices/terminal_console.h"
#include "devices/terminal_session.h"
#include "platform/clock.h"
#include "shell/console_operations.h"

namespace halfcell {
namespace {

void MoveDeadlineOn() {
  WaitBound& bound = ConsoleWaitBound();
  if (bound.deadline_ms != 0 && bound.silence_limit_ms != 0) {
    bound.deadline_ms = platform::TheClock().MonotonicMs() + bound.silence_limit_ms;
  }
}

class NoConsole final : public platform::ConsoleDevice {
 public:
  void Present(const platform::Screen&) override {}
  void Redraw(const platform::Screen&) override {}
  void Bell() override {}
  bool Redirected() override { return true; }
  bool LargeEnough() override { return true; }
};

class NoKeyboard final : public platform::KeyboardDevice {
 public:
  std::size_t ReadAvailable(std::uint8_t*, std::size_t) override { return 0; }

  bool WaitReadable(int timeout_ms, int also) override {
    pollfd fds[2];
    nfds_t count = 0;
    if (also >= 0) fds[count++] = pollfd{also, POLLIN, 0};
    // Nothing could ever end a wait for a key: the flow that asked for one must not wait.
    const std::uint64_t& deadline_ms = ConsoleWaitBound().deadline_ms;
    if (count == 0 && timeout_ms < 0 && deadline_ms == 0) return false;
    if (platform::SignalWakeDescriptor() >= 0) {
      fds[count++] = pollfd{platform::SignalWakeDescriptor(), POLLIN, 0};
    }
    for (;;) {
      int wait_ms = timeout_ms;
      bool capped = false;
      if (deadline_ms != 0) {
        const std::uint64_t now = platform::TheClock().MonotonicMs();
        if (now >= deadline_ms) throw WaitDeadlinePassed{};
        const auto left = static_cast<int>(deadline_ms - now);
        if (wait_ms < 0 || left < wait_ms) {
          wait_ms = left;
          capped = true;
        }
      }
      const int ready = poll(fds, count, wait_ms);
      if (ready > 0) {
        if (also >= 0 && fds[0].revents != 0) MoveDeadlineOn();
        return true;
      }
      if (ready < 0 && errno != EINTR) return false;
      if (ready == 0 && capped) continue;  // the deadline has come: the next turn throws
      // The wait's own timeout, or a signal: callers loop. A wait without one must not end
      // early, since reporting nothing then means that input has ended.
      if (timeout_ms >= 0) return false;
    }
  }

  void DiscardInput() override {}
};

NoConsole no_console;
NoKeyboard no_keyboard;

}  // namespace

HeadlessRun::HeadlessRun() {
  platform::UseConsole(&no_console);
  platform::UseKeyboard(&no_keyboard);
  SkipPauses(true);
}

HeadlessRun::~HeadlessRun() {
  SkipPauses(false);
  platform::UseKeyboard(nullptr);
  platform::UseConsole(nullptr);
  ConsoleWaitBound() = WaitBound{};
}

void HeadlessRun::SetDeadline(std::uint64_t monotonic_ms) {
  ConsoleWaitBound().deadline_ms = monotonic_ms;
}

void HeadlessRun::SetSilenceLimit(std::uint64_t limit_ms) {
  ConsoleWaitBound().silence_limit_ms = limit_ms;
}

void HeadlessRun::NoteArrival() { MoveDeadlineOn(); }

}  // namespace halfcell
