#include "support/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "devices/terminal_session.h"

namespace halfcell::test_support {
namespace {

// The session takes the handlers of a terminal only while the output is one: it is set up with
// a pseudo-terminal in place of the output for that moment, and the output given back. It
// lives until the test program ends, so that the handlers stay for every later test.
void InstallTerminalHandlers() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << "no pseudo-terminal";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  std::fflush(stdout);
  const int output = dup(STDOUT_FILENO);
  ASSERT_GE(output, 0);
  dup2(terminal, STDOUT_FILENO);
  static platform::TerminalSession session;
  dup2(output, STDOUT_FILENO);
  close(output);
  close(terminal);
  close(master);
}

}  // namespace

void RaiseSignal(int signal_number) {
  static bool installed = false;
  if (!installed) {
    InstallTerminalHandlers();
    installed = true;
  }
  // raise() returns after the handler has run in this thread.
  ASSERT_EQ(std::raise(signal_number), 0);
}

}  // namespace halfcell::test_support
