// The three waiting states of a reception, which only test the reception's flags, and the
// event routines that set them: reading the start run character by character, storing the
// chunks that follow, and the abort keys.
#pragma once

namespace halfcell {

// The states of one pass after the link set-up, in the order they run.
void WaitingForStart();
void SkippingStartRun();
// Returns when the whole transmission is in the capture file.
void Capturing();

// Event routines.
void ReadStartCharacter();
void ReadChunk();
void AbortReception();

// For a run that a signal ends: what still waits in the receive buffer joins the capture in
// progress, which DiscardAllFiles then writes out and keeps. Never fails.
void KeepCaptureInProgress();

}  // namespace halfcell
