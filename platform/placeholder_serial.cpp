// Placeholder until the serial port lands; delete this file when platform/serial.cpp exists.
#include <cstdlib>

#include "platform/serial.h"

namespace halfcell::platform {
SerialPort& Serial() { std::abort(); }
void UseSerial(SerialPort*) {}
}  // namespace halfcell::platform
