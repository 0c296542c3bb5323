// The terminal as the console device: the renderer's bytes go to standard output in one
// write per update, retried for the part a short write left over and, a few times after a
// short wait, for a write the terminal refused (a full non-blocking line, a passing error).
// What still did not reach the terminal is drawn again whole at the next update, so the
// screen never stays blank or half drawn because one write failed. The terminal's size is
// read once and again at every redraw (after SIGWINCH or a stop); while it is smaller than the
// screen, a line that says so stands in for the screen. The character set comes from the
// locale of the environment, looked up without changing the program's own locale.
#include "devices/terminal_console.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "devices/terminal.h"

namespace halfcell::platform {
namespace {

// A refused write is tried again this many times, each after waiting up to kRetryWaitMs for
// the terminal to take output: long enough for a slow line to drain, short enough that a
// terminal that is gone does not hold the program up.
constexpr int kWriteRetries = 5;
constexpr int kRetryWaitMs = 20;

// False when some of the bytes did not reach the terminal.
bool WriteAll(std::string_view bytes) {
  int retries = 0;
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EBADF) return false;  // no terminal at all
    if (++retries > kWriteRetries) return false;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    poll(&out, 1, kRetryWaitMs);
  }
  return true;
}

TerminalRenderer::Charset EnvironmentCharset() {
  locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // A locale that does not exist here leaves the program in the C locale, which is ASCII.
  if (environment == static_cast<locale_t>(0)) return TerminalRenderer::Charset::kAscii;
  const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, environment), "UTF-8") == 0;
  freelocale(environment);
  return utf8 ? TerminalRenderer::Charset::kUtf8 : TerminalRenderer::Charset::kAscii;
}

struct Size {
  int columns;
  int rows;
  bool operator==(const Size&) const = default;
};

class TerminalConsole : public ConsoleDevice {
 public:
  void Present(const Screen& screen) override {
    if (!renderer_) renderer_.emplace(EnvironmentCharset());
    if (!LargeEnough()) {
      if (message_shown_for_ != size_) {
        if (WriteAll(TooSmallMessage(size_->columns, size_->rows))) message_shown_for_ = size_;
        renderer_->Invalidate();
      }
      return;
    }
    message_shown_for_.reset();
    // The renderer counts what it hands over as shown; what the terminal did not take must
    // be drawn again, all of it, since nobody knows how much of it arrived.
    if (!WriteAll(renderer_->Update(screen))) renderer_->Invalidate();
  }

  void Redraw(const Screen& screen) override {
    size_read_ = false;
    message_shown_for_.reset();
    if (renderer_) renderer_->Invalidate();
    Present(screen);
  }

  void Bell() override { WriteAll("\a"); }
  bool Redirected() override { return !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO); }

  bool LargeEnough() override {
    if (!size_read_) {
      size_read_ = true;
      size_.reset();
      winsize window{};
      // A serial console or a fresh pseudo-terminal reports 0x0: no size is known then.
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
          window.ws_row > 0) {
        size_ = Size{window.ws_col, window.ws_row};
      }
    }
    return !size_ || (size_->columns >= kScreenColumns && size_->rows >= kScreenRows);
  }

 private:
  std::optional<TerminalRenderer> renderer_;
  bool size_read_ = false;
  std::optional<Size> size_;
  std::optional<Size> message_shown_for_;
};

TerminalConsole terminal_console;
ConsoleDevice* installed_console = nullptr;

}  // namespace

ConsoleDevice& Console() {
  return installed_console != nullptr ? *installed_console : terminal_console;
}
void UseConsole(ConsoleDevice* console) { installed_console = console; }

}  // namespace halfcell::platform
