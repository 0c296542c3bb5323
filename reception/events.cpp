// The serial-data event and the service point that runs event routines. The serial event is
// pending while it is on and characters wait; it takes its place in the queue of events by a
// sequence number drawn when it is first seen pending, like a trapped key. After its routine
// it must be seen anew, so a line that never pauses cannot starve the abort keys.
#include "reception/events.h"

#include <cstddef>
#include <cstdint>

#include "devices/serial.h"
#include "ground/failure.h"
#include "reception/reception.h"
#include "reception/waiting_states.h"
#include "shell/console_operations.h"

namespace halfcell {
namespace {

class SerialLink : public OpenFile {
 public:
  void CloseFile() override { platform::Serial().Close(); }
  void AbandonFile() override { platform::Serial().Close(); }
};

SerialLink serial_link;

ReceptionState::SerialEvent& TheSerialEvent() { return Reception().serial_event; }

void NoteSerialArrivals() {
  if (!TheSerialEvent().on || TheSerialEvent().pending_since != 0) return;
  const DeviceCall device;
  if (platform::Serial().CountWaiting() > 0) TheSerialEvent().pending_since = NextEventSequence();
}

}  // namespace

void SerialEventSetRoutine(SerialRoutine routine) { TheSerialEvent().routine = routine; }

void SerialEventOn() { TheSerialEvent().on = true; }

void SerialEventOff() {
  TheSerialEvent().on = false;
  TheSerialEvent().pending_since = 0;
}

bool SerialEventIsOn() { return TheSerialEvent().on; }

SerialRoutine SerialEventRoutine() { return TheSerialEvent().routine; }

void SwitchEventsOff() {
  SerialEventOff();
  for (int abort_key : kAbortKeyTraps) KeyTrapOff(abort_key);
}

void ServicePoint() {
  for (;;) {
    NoteSerialArrivals();
    PumpKeyboard();
    std::uint64_t trap = OldestPendingTrap();
    std::uint64_t serial = TheSerialEvent().pending_since;
    if (serial != 0 && (trap == 0 || serial < trap)) {
      TheSerialEvent().pending_since = 0;
      TheSerialEvent().routine();
      return;
    }
    if (trap != 0) {
      RunOldestPendingTrap();
      return;
    }
    // Only a port whose event is on may wake the wait: characters that nobody will take keep
    // its descriptor readable and would turn the wait into a spin. The wait has no timeout of
    // its own; a lone Esc that waits to be resolved shortens it.
    // A capture at a high rate wakes this wait for every block: its chunk counter is shown
    // now and then, not at every wake-up.
    const bool capturing = TheSerialEvent().on && TheSerialEvent().routine == ReadChunk;
    WaitForInput(-1, TheSerialEvent().on ? platform::Serial().ArrivalDescriptor() : -1,
                 capturing ? Presenting::kNowAndThen : Presenting::kAtOnce);
    // A port error with no character behind it (the device went away) would never make the
    // event pending, and would keep the port readable, so that the wait never waited: the
    // error belongs to the next read, so a read of nothing takes it now.
    if (TheSerialEvent().on) {
      const DeviceCall device;
      Perform(&platform::SerialPort::Read, platform::Serial(), std::size_t{0});
    }
  }
}

void OpenSerialLink(int port_number) {
  {
    const DeviceCall device;
    Perform(&platform::SerialPort::Open, platform::Serial(), port_number);
  }
  RegisterOpenFile(&serial_link);
}

DeviceCall::DeviceCall() : outer_(Reception().in_device_call) { Reception().in_device_call = true; }

DeviceCall::~DeviceCall() { Reception().in_device_call = outer_; }

bool InDeviceCall() { return Reception().in_device_call; }

}  // namespace halfcell
