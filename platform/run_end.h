// The note that a signal from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT) ends the run. The
// handlers in devices/terminal_session.h make it; code that runs long without waiting, such
// as the conversion core, looks at it and unwinds. It lives apart from the terminal, so that
// the core links without it: in a program without the handlers the note is never made.
#pragma once

#include <cerrno>

namespace halfcell::platform {

// Thrown once an ending signal has come, and caught only by main, which discards the outputs
// in progress and ends the run by that same signal.
struct EndingSignal {
  int number;
};

// The first ending signal that came, or 0.
int EndingSignalNumber();

// Throws EndingSignal once an ending signal has come. Costs one load when none has.
void CheckEndingSignal();

// Makes the note; async-signal-safe, so that a handler may call it. The first signal stays.
void NoteEndingSignal(int signal_number);

// Whether a call that failed with `error` is to be made again: it was interrupted by a signal
// and no ending signal has been noted. Once one is, an interrupted call is not made again, and
// its failure ends the run as that signal does (CheckEndingSignal where the failure is raised).
bool CallAgain(int error);

// Makes `call` (a system call that gives -1 with errno on failure) again while CallAgain says so.
template <typename Call>
auto Uninterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || !CallAgain(errno)) return result;
  }
}

// Forgets the note; part of the run's one reset, with ForgetNotedSignals
// (devices/terminal_session.h).
void ForgetEndingSignal();

}  // namespace halfcell::platform
