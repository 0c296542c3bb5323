// The terminal session: raw mode for the life of the program, and the signals that reach the
// program from outside. Their handlers only note the signal and write a byte to a self-pipe,
// so that a wait that polls the pipe wakes; the main flow acts on the notes at its next
// checkpoint. SIGTERM, SIGHUP, SIGINT and SIGQUIT end the run in order (a second one while it
// ends ends it at once); SIGTSTP gives the terminal back before the stop and SIGCONT takes it
// again; after a stop or a SIGWINCH every cell is drawn again.
#pragma once

#include "platform/run_end.h"

namespace halfcell::platform {

// Puts the terminal into raw mode for the life of the program and restores it (cooked mode,
// echo, cursor shown) on every way out, SIGTERM, SIGHUP, SIGINT and SIGQUIT included, and
// installs the signal handlers below.
class TerminalSession {
 public:
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
};

// The signal handlers alone, for a command that runs without the full screen: the terminal
// stays as the shell set it (so Ctrl+C there is the terminal's own SIGINT), and nothing is
// written to it on the way out.
class SignalSession {
 public:
  SignalSession();
};

struct SignalNotes {
  int ending = 0;       // the first ending signal that came, or 0
  bool redraw = false;  // continued after a stop, or resized, since the last take
};

// Cheap enough for every turn of a long loop: looks at a flag unless a signal has come.
// Drains the self-pipe, and clears `redraw` for the next take; an ending signal stays noted.
SignalNotes TakeSignalNotes();

// Readable while a signal waits to be acted on; -1 while no handlers are installed.
int SignalWakeDescriptor();

// Forgets every signal noted so far, an ending one too: a run that starts afresh in the same
// process (the run's one reset) starts with none.
void ForgetNotedSignals();

// Restores the terminal and ends the process by the signal's default action, so that the
// parent sees how the run ended (exit status 128 + n in a shell).
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace halfcell::platform
