// Raw mode for the life of the program, and the signal handlers. The saved settings are put
// back by the session's destructor, at exit, on std::terminate, before a stop and before the
// end by a signal. Handlers use only async-signal-safe calls (tcsetattr, write, sigaction,
// raise, getppid) and keep errno as they found it; whatever else a signal asks for is done by
// the main flow, woken through the self-pipe, or decided before the handlers are installed.
#include "devices/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "devices/terminal.h"
#include "devices/terminal_console.h"
#include "devices/terminal_settings.h"

namespace halfcell::platform {
namespace {

termios saved_settings;
termios raw_settings;
volatile sig_atomic_t settings_saved = 0;
volatile sig_atomic_t output_is_terminal = 0;
// Set once the run is over: from then on the terminal stays as it was found.
volatile sig_atomic_t finished = 0;
std::terminate_handler previous_terminate = nullptr;

// Lock-free atomics, so that the handlers may set them and the main flow take them in one step.
std::atomic<int> noted{0};  // something below has changed since the last take
std::atomic<int> redraw_wanted{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};

// How a stop is to be made, decided when the handlers are installed (see StopWouldBeDropped),
// with the parent of that time: a parent that has changed since is no longer one that a
// SIGTSTP could stop us for. Both are set before the handler exists and only read by it.
volatile sig_atomic_t stop_would_be_dropped = 0;
pid_t parent_at_start = 0;

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void RestoreTerminal() {
  if (settings_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  if (output_is_terminal) {
    ssize_t ignored = write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
}

void Wake() {
  noted = 1;
  if (wake_pipe[1] < 0) return;
  const char byte = 1;
  // A full pipe already wakes every wait; the byte is not needed then.
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
}

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted file reads and writes carry on; the waits poll, and poll is never restarted,
  // so they still wake.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  if (EndingSignalNumber() == 0) {
    NoteEndingSignal(signal_number);
    Wake();
  } else {
    // The orderly end is under way but has not finished: this one ends the run at once. The
    // signal is blocked while its handler runs, so it takes effect as the handler returns.
    finished = 1;
    RestoreTerminal();
    SetHandler(signal_number, SIG_DFL);
    raise(signal_number);
  }
  errno = saved_errno;
}

// The kernel drops a SIGTSTP that would stop a process group with no parent in the session
// to continue it (an orphaned group: a program started by a terminal multiplexer or a script
// without job control); that parent's own group is how a job-control shell runs us. Not for
// the handler: getpgid and getsid are not async-signal-safe.
bool StopWouldBeDropped() {
  const pid_t parent = getppid();
  return getpgid(parent) == getpgrp() || getsid(parent) != getsid(0);
}

void OnStop(int) {
  const int saved_errno = errno;
  RestoreTerminal();
  if (stop_would_be_dropped || getppid() != parent_at_start) {
    raise(SIGSTOP);  // stops here and now; SIGCONT's handler runs as we continue
  } else {
    SetHandler(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // blocked until this handler returns, then the default action stops us
  }
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (settings_saved && !finished) tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  SetHandler(SIGTSTP, OnStop);
  redraw_wanted = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  redraw_wanted = 1;
  Wake();
  errno = saved_errno;
}

void OnTerminate() {
  finished = 1;
  RestoreTerminal();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

bool Ignored(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;  // started under nohup or similar: keep that
}

void OpenWakePipe() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;  // the waits then wake only for input
  }
}

void InstallHandlers(bool terminal) {
  OpenWakePipe();
  for (int signal_number : kEndingSignals) {
    if (!Ignored(signal_number)) SetHandler(signal_number, OnEndingSignal);
  }
  if (!terminal) return;
  parent_at_start = getppid();
  stop_would_be_dropped = StopWouldBeDropped() ? 1 : 0;
  // With ISIG off Ctrl+Z is only a key; a stop comes from outside.
  if (!Ignored(SIGTSTP)) SetHandler(SIGTSTP, OnStop);
  SetHandler(SIGCONT, OnContinue);
  SetHandler(SIGWINCH, OnResize);
}

}  // namespace

SignalNotes TakeSignalNotes() {
  if (noted.load(std::memory_order_relaxed) == 0) return {EndingSignalNumber(), false};
  noted.store(0);
  if (wake_pipe[0] >= 0) {
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  return {EndingSignalNumber(), redraw_wanted.exchange(0) != 0};
}

int SignalWakeDescriptor() { return wake_pipe[0]; }

void ForgetNotedSignals() {
  TakeSignalNotes();
  ForgetEndingSignal();
}

void EndBySignal(int signal_number) {
  finished = 1;
  RestoreTerminal();
  SetHandler(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  // Only a signal whose default is to carry on gets here; none of the ending ones does.
  std::_Exit(128 + signal_number);
}

TerminalSession::TerminalSession() {
  const bool keyboard_is_terminal =
      isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_settings) == 0;
  output_is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  InstallHandlers(keyboard_is_terminal || output_is_terminal);
  // With only the output on a terminal there is still a hidden cursor to show again.
  if (!keyboard_is_terminal && !output_is_terminal) return;
  settings_saved = keyboard_is_terminal ? 1 : 0;
  std::atexit(RestoreTerminal);
  previous_terminate = std::set_terminate(OnTerminate);
  if (!keyboard_is_terminal) return;
  raw_settings = RawTerminalSettings(saved_settings);
  // TCSANOW, not TCSAFLUSH: keys typed before the menu appears still count.
  tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
}

SignalSession::SignalSession() { InstallHandlers(false); }

TerminalSession::~TerminalSession() {
  finished = 1;
  RestoreTerminal();
}

}  // namespace halfcell::platform
