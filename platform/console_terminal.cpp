// The terminal as the console device: the renderer's bytes go to standard output in one
// write per update, retried only for the part a short write left over.
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal.h"

namespace halfcell::platform {
namespace {

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to show anything; the program carries on regardless
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

class TerminalConsole : public ConsoleDevice {
 public:
  void Present(const Screen& screen) override { WriteAll(renderer_.Update(screen)); }
  void Bell() override { WriteAll("\a"); }
  bool Redirected() override { return !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO); }

 private:
  TerminalRenderer renderer_;
};

TerminalConsole terminal_console;
ConsoleDevice* installed_console = nullptr;

}  // namespace

ConsoleDevice& Console() {
  return installed_console != nullptr ? *installed_console : terminal_console;
}
void UseConsole(ConsoleDevice* console) { installed_console = console; }

}  // namespace halfcell::platform
