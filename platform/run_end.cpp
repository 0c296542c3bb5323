/*
 * One static number, 0 until a signal is noted, drives both the throwing check and the retry test.
 */
#include "platform/run_end.h"

#include <signal.h>

#include <cerrno>

namespace halfcell::platform {
namespace {

// volatile makes each check reload it; sig_atomic_t keeps a handler's store whole.
volatile sig_atomic_t ending_signal = 0;

}  // namespace

int EndingSignalNumber() { return ending_signal; }

void CheckEndingSignal() {
  if (ending_signal != 0) throw EndingSignal{ending_signal};
}

void NoteEndingSignal(int signal_number) {
  if (ending_signal == 0) ending_signal = signal_number;
}

bool CallAgain(int error) { return error == EINTR && ending_signal == 0; }

void ForgetEndingSignal() { ending_signal = 0; }

}  // namespace halfcell::platform
