// The terminal keyboard: standard input, read only when poll says bytes are there, so a read
// never blocks and the descriptor's flags (shared with the shell that started us) stay as
// they were. When input ends (a file at its end, a terminal that hung up) the device says so
// by reporting nothing readable for a wait without a timeout. Waits also wake for signals.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "devices/keyboard.h"
#include "devices/terminal_session.h"

namespace halfcell::platform {
namespace {

class TerminalKeyboard : public KeyboardDevice {
 public:
  std::size_t ReadAvailable(std::uint8_t* buffer, std::size_t n) override {
    if (ended_ || n == 0) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return 0;
    const ssize_t got = read(STDIN_FILENO, buffer, n);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    return 0;
  }

  bool WaitReadable(int timeout_ms, int also) override {
    pollfd fds[3];
    nfds_t count = 0;
    if (!ended_) fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
    if (also >= 0) fds[count++] = pollfd{also, POLLIN, 0};
    if (count == 0 && timeout_ms < 0) return false;
    // A signal that the main flow must act on ends any wait.
    if (SignalWakeDescriptor() >= 0) fds[count++] = pollfd{SignalWakeDescriptor(), POLLIN, 0};
    int ready = poll(fds, count, timeout_ms);
    // A wait with a timeout may end early (callers loop); one without must not, since
    // reporting nothing then means that input has ended.
    while (ready < 0 && errno == EINTR && timeout_ms < 0) ready = poll(fds, count, timeout_ms);
    return ready > 0;
  }

  void DiscardInput() override {
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
  }

 private:
  bool ended_ = false;
};

TerminalKeyboard terminal_keyboard;
KeyboardDevice* installed_keyboard = nullptr;

}  // namespace

KeyboardDevice& Keyboard() {
  return installed_keyboard != nullptr ? *installed_keyboard : terminal_keyboard;
}
void UseKeyboard(KeyboardDevice* keyboard) { installed_keyboard = keyboard; }

}  // namespace halfcell::platform
