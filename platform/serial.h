// The serial port service. Port 1 and 2 name devices (/dev/ttyS0 and /dev/ttyS1, or the paths
// in HALFCELL_COM1 and HALFCELL_COM2). The port opens at 1200 bit/s, 8 data bits, no parity,
// 1 stop bit, no flow control, DTR and RTS raised, pending input discarded. Characters are
// taken into a 512-character receive buffer independently of the main flow; a character that
// arrives while 512 wait is dropped and the next read fails with 69; a line error (framing,
// break, overrun) or a device that goes away makes the next read fail with 57, before 69.
#pragma once

#include <cstddef>
#include <string>

namespace halfcell::platform {

inline constexpr std::size_t kReceiveBufferSize = 512;

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Raises 68 (no such device), 70 (not permitted), 55 (in use elsewhere), 7, 57.
  virtual void Open(int port_number) = 0;
  virtual bool IsOpen() const = 0;
  // Characters waiting in the receive buffer, 0 to 512.
  virtual std::size_t CountWaiting() = 0;
  // Exactly n characters in arrival order, waiting until they are there. A pending line
  // error (57) or overflow (69) is raised before any character is returned and is cleared.
  virtual std::string Read(std::size_t n) = 0;
  // Drops DTR and RTS, releases the device, discards what is buffered.
  virtual void Close() = 0;
  // A descriptor that is readable while characters or an error wait, so that a waiting loop
  // can block on it together with the keyboard; -1 when there is none (fakes).
  virtual int ArrivalDescriptor() const = 0;
};

// The port in use: the real one unless a test installed another (nullptr restores it).
SerialPort& Serial();
void UseSerial(SerialPort* port);

}  // namespace halfcell::platform
