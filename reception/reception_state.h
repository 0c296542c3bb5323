// The shared state of one reception and the steps that act on it: the link set-up, the three
// waiting states, the event routines and the error handler. The main flow and the routines
// share the flags without locks because routines only ever run at a service point, between
// two steps of the main flow, each to its end.
#pragma once

#include <memory>
#include <string>

#include "platform/keys.h"
#include "shell/failure.h"
#include "survey/split_capture.h"
#include "textrec/text_file.h"

namespace halfcell {

// The abort keys: F1, and Esc with and without Caps Lock.
inline constexpr int kAbortKeyTraps[] = {platform::trap::kF1, platform::trap::kCapsLockEsc,
                                         platform::trap::kEsc};

struct ReceptionState {
  int PortNumber = 1;
  bool ReceptionAborted = false;
  bool EndReceived = false;
  bool BadCharacterReceived = false;
  std::string LastCharacter;
  int ChunkCounter = 1;
  // Empty until this pass has created its capture file.
  std::string CaptureFileName;
  std::unique_ptr<OutputFile> CaptureFile;
};

ReceptionState& Reception();

// hh_mm_ss.tmp from a time of day, rounded to the nearest second (carrying into the minutes
// and hours, and past midnight to 00_00_00).
std::string CaptureFileNameAt(double seconds_since_midnight);

// The steps of one pass, in the order they run.
void PortSelection();
void LinkSetup();
void WaitingForStart();
void SkippingStartRun();
// Returns when the whole transmission is in the capture file.
void Capturing();

// Event routines.
void ReadStartCharacter();
void ReadChunk();
void AbortReception();

// The serial-data event: its routine, on and off. Switching it off drops a pending occurrence.
using SerialRoutine = void (*)();
void SerialEventSetRoutine(SerialRoutine routine);
void SerialEventOn();
void SerialEventOff();
bool SerialEventIsOn();
SerialRoutine SerialEventRoutine();
// The serial-data event and the three abort keys off together.
void SwitchEventsOff();
// Runs the routine of the event that became pending first, if any is; waits without spinning
// until one is. Exactly one routine runs per call.
void ServicePoint();

// Closing "all files" reaches the port through this: registered while the port is open.
void OpenSerialLink(int port_number);

void ReceptionErrorHandler(const Failure& failure);

// For a run that a signal ends: what still waits in the receive buffer joins the capture in
// progress, which DiscardAllFiles then writes out and keeps. Never fails.
void KeepCaptureInProgress();

// Back to the state before any reception, for tests that run several in one process.
void ResetReceptionForTest();
void ResetEventsForTest();

}  // namespace halfcell
