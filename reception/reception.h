// Menu option 1: receive one whole transmission from the logger into the capture file, with
// port selection, the waiting screen, the abort keys, bad-character restarts and the error
// handler, then split and convert it. The state of one reception is shared by the main flow
// and the event routines without locks, because routines only ever run at a service point,
// between two steps of the main flow, each to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ground/keys.h"
#include "reception/events.h"
#include "textrec/text_file.h"

namespace halfcell {

[[noreturn]] void ReceiveFromLogger();

// The abort keys: F1, and Esc with and without Caps Lock.
inline constexpr int kAbortKeyTraps[] = {platform::trap::kF1, platform::trap::kCapsLockEsc,
                                         platform::trap::kEsc};

// The flags and records the design names keep its spelling (PortNumber, ReceptionAborted, ...);
// the program's own additions are written as every other field.
struct ReceptionState {
  int PortNumber = 1;
  bool ReceptionAborted = false;
  bool EndReceived = false;
  bool BadCharacterReceived = false;
  std::string LastCharacter;
  int ChunkCounter = 1;
  // A call on the serial port is under way (DeviceCall).
  bool in_device_call = false;
  // Empty until this pass has created its capture file.
  std::string capture_file_name;
  std::unique_ptr<OutputFile> CaptureFile;
  // The serial-data event (reception/events.h): pending while on and characters wait, placed
  // among the trapped keys by the sequence number drawn when it was first seen pending.
  struct SerialEvent {
    SerialRoutine routine = nullptr;
    bool on = false;
    std::uint64_t pending_since = 0;  // 0: not pending
  } serial_event;
};

ReceptionState& Reception();

// hh_mm_ss.tmp from a time of day, rounded to the nearest second (carrying into the minutes
// and hours, and past midnight to 00_00_00); a suffix from 2 on gives hh_mm_ss-2.tmp, the name
// a capture takes when that one is taken.
std::string CaptureFileNameAt(double seconds_since_midnight, int suffix = 1);

// The first steps of one pass, in the order they run; the waiting states follow
// (reception/waiting_states.h).
void PortSelection();
void LinkSetup();

}  // namespace halfcell
