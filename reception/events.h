// The serial-data event, the service point that runs event routines, and the serial link as
// one of the open files.
#pragma once

namespace halfcell {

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

// Marks a call on the serial port while it lives, so that whoever answers a failure can tell
// the device's from the disk's: the two share numbers (57, 70, 68).
class DeviceCall {
 public:
  DeviceCall();
  ~DeviceCall();
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;

 private:
  bool outer_;
};
bool InDeviceCall();

}  // namespace halfcell
