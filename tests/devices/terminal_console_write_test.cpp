// The terminal console when the terminal does not take a write: the next update draws the
// whole screen again instead of only what changed, so nothing stays missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "devices/terminal_console.h"

namespace halfcell {
namespace {

// Standard output goes to a pipe for the life of the test, non-blocking so that a full pipe
// refuses writes the way a stalled line does.
class PipedStandardOutput {
 public:
  PipedStandardOutput() {
    EXPECT_EQ(pipe(ends_), 0);
    saved_ = dup(STDOUT_FILENO);
    dup2(ends_[1], STDOUT_FILENO);
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
  }
  ~PipedStandardOutput() { Restore(); }
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    close(ends_[0]);
    close(ends_[1]);
  }
  void Fill() {
    const std::string block(4096, 'f');
    while (write(STDOUT_FILENO, block.data(), block.size()) > 0) {
    }
  }
  std::string Drain() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends_[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(TerminalConsoleWrite, AnUpdateTheTerminalRefusedIsDrawnWholeNextTime) {
  platform::UseConsole(nullptr);
  platform::Screen screen;
  PipedStandardOutput out;
  platform::Console().Present(screen);  // the first update draws everything anyway
  out.Drain();
  screen.SetCursor(12, 10);
  for (char c : std::string("menu")) screen.Put(static_cast<std::uint8_t>(c));
  out.Fill();
  platform::Console().Present(screen);
  const std::string refused = out.Drain();
  // Nothing changed on the screen since, yet the text must reach the terminal now.
  platform::Console().Present(screen);
  const std::string next = out.Drain();
  // Checked once standard output is the test's own again, so the report can be read.
  out.Restore();
  EXPECT_EQ(refused.find("menu"), std::string::npos);
  EXPECT_NE(next.find("menu"), std::string::npos) << next;
}

}  // namespace
}  // namespace halfcell
