// Raw mode for the life of the program. The saved settings are put back by the session's
// destructor, at exit, on std::terminate, and by the handlers of the signals that end a run
// from outside; the handlers use only async-signal-safe calls and then let the signal take its
// default action, so the parent still sees how the program ended.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "platform/console.h"
#include "platform/terminal.h"

namespace halfcell::platform {
namespace {

termios saved_settings;
volatile sig_atomic_t settings_saved = 0;
std::terminate_handler previous_terminate = nullptr;

constexpr char kShowCursor[] = "\x1b[?25h";

void RestoreTerminal() {
  if (settings_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  if (isatty(STDOUT_FILENO)) {
    ssize_t ignored = write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
}

void OnEndingSignal(int signal_number) {
  RestoreTerminal();
  // The handler was reset to the default on entry (SA_RESETHAND) and the signal is blocked
  // while it runs: raised again, it ends the program as soon as the handler returns.
  raise(signal_number);
}

void OnTerminate() {
  RestoreTerminal();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

void InstallSignalHandlers() {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // started under nohup or similar: keep that
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

TerminalSession::TerminalSession() {
  const bool keyboard_is_terminal =
      isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_settings) == 0;
  // With only the output on a terminal there is still a hidden cursor to show again.
  if (!keyboard_is_terminal && !isatty(STDOUT_FILENO)) return;
  settings_saved = keyboard_is_terminal ? 1 : 0;
  InstallSignalHandlers();
  std::atexit(RestoreTerminal);
  previous_terminate = std::set_terminate(OnTerminate);
  if (!keyboard_is_terminal) return;
  const termios raw = RawTerminalSettings(saved_settings);
  // TCSANOW, not TCSAFLUSH: keys typed before the menu appears still count.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

TerminalSession::~TerminalSession() { RestoreTerminal(); }

}  // namespace halfcell::platform
