// Which device each numbered port stands for: a command-line option first, then the
// environment, then the machine's first two serial ports. Nothing here opens a device.
#include <cstdlib>
#include <string>

#include "devices/serial.h"

namespace halfcell::platform {

namespace {
// Wiring, not run state: set from the command line before the reception starts, and kept
// by the run's reset like the installed services.
std::string mapped_devices[3];
}  // namespace

void MapSerialPort(int port_number, const std::string& device) {
  if (port_number == 1 || port_number == 2) mapped_devices[port_number] = device;
}

std::string SerialDeviceSource(int port_number) {
  if (port_number != 1 && port_number != 2) return "";
  if (!mapped_devices[port_number].empty()) return port_number == 1 ? "--com1" : "--com2";
  const char* chosen = std::getenv(port_number == 1 ? "HALFCELL_COM1" : "HALFCELL_COM2");
  if (chosen != nullptr && *chosen != '\0')
    return port_number == 1 ? "HALFCELL_COM1" : "HALFCELL_COM2";
  return "default";
}

std::string SerialDevicePath(int port_number) {
  if ((port_number == 1 || port_number == 2) && !mapped_devices[port_number].empty()) {
    return mapped_devices[port_number];
  }
  const char* variable = nullptr;
  const char* standard = nullptr;
  if (port_number == 1) {
    variable = "HALFCELL_COM1";
    standard = "/dev/ttyS0";
  } else if (port_number == 2) {
    variable = "HALFCELL_COM2";
    standard = "/dev/ttyS1";
  } else {
    return "";
  }
  const char* chosen = std::getenv(variable);
  return chosen != nullptr && *chosen != '\0' ? chosen : standard;
}

}  // namespace halfcell::platform
