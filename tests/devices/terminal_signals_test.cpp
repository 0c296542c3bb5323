// The signal handlers, each run in a child process (a death test), since they are installed
// for the whole process: an ending signal is only noted and wakes the waits, a second one ends
// the run at once, and the end by a signal is seen by the parent as that signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "devices/terminal_console.h"
#include "devices/terminal_session.h"

namespace halfcell::platform {
namespace {

bool WakeReadable() {
  pollfd wake{SignalWakeDescriptor(), POLLIN, 0};
  return wake.fd >= 0 && poll(&wake, 1, 0) == 1;
}

// Exit codes of the children: 0 when every check held, else the number of the failed one.
void NotedNotFatal(int signal_number) {
  TerminalSession session;
  if (WakeReadable()) _exit(1);
  raise(signal_number);
  if (EndingSignalNumber() != signal_number) _exit(2);
  if (!WakeReadable()) _exit(3);
  const SignalNotes notes = TakeSignalNotes();
  if (notes.ending != signal_number || notes.redraw) _exit(4);
  if (WakeReadable()) _exit(5);  // drained
  // The note stays: the run cannot carry on past another checkpoint.
  if (TakeSignalNotes().ending != signal_number) _exit(6);
  try {
    CheckEndingSignal();
    _exit(7);
  } catch (const EndingSignal& ending) {
    if (ending.number != signal_number) _exit(8);
  }
  _exit(0);
}

TEST(TerminalSignalsDeathTest, AnEndingSignalIsNotedAndWakesTheWaits) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    EXPECT_EXIT(NotedNotFatal(signal_number), ::testing::ExitedWithCode(0), "") << signal_number;
  }
}

TEST(TerminalSignalsDeathTest, ASecondEndingSignalEndsTheRunAtOnce) {
  EXPECT_EXIT(
      {
        TerminalSession session;
        raise(SIGTERM);
        raise(SIGINT);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(TerminalSignalsDeathTest, TheEndBySignalIsSeenAsThatSignal) {
  EXPECT_EXIT(
      {
        TerminalSession session;
        raise(SIGHUP);
        EndBySignal(EndingSignalNumber());
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
}  // namespace halfcell::platform
