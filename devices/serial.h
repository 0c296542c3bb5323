// The serial port service. Port 1 and 2 name devices (/dev/ttyS0 and /dev/ttyS1, or the paths
// in HALFCELL_COM1 and HALFCELL_COM2, or those given with --com1 and --com2). The device's
// lock file (platform/serial_lock.h) is held while it is open. The port opens at 1200 bit/s, 8 data
// bits, no parity, 1 stop bit, no flow control, DTR and RTS raised, pending input discarded.
// Characters are taken into a 512-character receive buffer as the main flow asks for them.
// While 512 wait, what arrives waits in the kernel's buffer of the line; once the main flow has
// taken nothing for a while and that is full too, a block is dropped and the next read fails
// with 69. A line error
// (framing, break, overrun) or a device that goes away makes the next read fail with 57, before 69.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace halfcell::platform {

inline constexpr std::size_t kReceiveBufferSize = 512;

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Raises 68 (no such device), 70 (not permitted), 55 (in use elsewhere or locked by a live
  // process), 7, 57.
  virtual void Open(int port_number) = 0;
  virtual bool IsOpen() const = 0;
  // Characters waiting in the receive buffer, 0 to 512.
  virtual std::size_t CountWaiting() = 0;
  // Exactly n characters in arrival order, waiting until they are there. A pending line
  // error (57) or overflow (69) is raised before any character is returned and is cleared;
  // an error that arises during the wait is raised as well. n = 0 never waits, but it too
  // raises a pending error, so that a reader woken by the error alone meets it.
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

// The device behind port 1 or 2: HALFCELL_COM1 or HALFCELL_COM2 when set and not empty (a
// USB adapter, a /dev/serial/by-id link, a pseudo-terminal), else /dev/ttyS0 or /dev/ttyS1.
// Any other port number has no device: "".
// --com1 and --com2 come first of all: a device mapped here wins over the variable.
std::string SerialDevicePath(int port_number);
// Maps port 1 or 2 to a device for the rest of the run.
void MapSerialPort(int port_number, const std::string& device);
// Where the device of port 1 or 2 comes from: "--com1"/"--com2", "HALFCELL_COM1"/"HALFCELL_COM2"
// or "default".
std::string SerialDeviceSource(int port_number);

// Undoes the kernel's in-band marking of received bytes: FF FF is one data byte FF, FF 00 x
// a byte received with a framing or parity error, FF 00 00 a break. A mark split across two
// blocks is finished by the next block. Marked bytes are dropped; their presence is reported.
class LineMarkDecoder {
 public:
  struct Block {
    std::size_t size;  // data bytes written to `out`
    bool line_error;   // a framing or parity error or a break was marked in this block
  };
  // `out` has room for `size` + 1 bytes: an unpaired FF held over from the last block can
  // only come out with this one.
  Block Decode(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
  // Bytes the next block may bring out beyond its own size: an FF held over from the last.
  std::size_t HeldOver() const { return state_ == State::kAfterMark ? 1 : 0; }

 private:
  enum class State : std::uint8_t { kData, kAfterMark, kAfterMarkZero };
  State state_ = State::kData;
};

// The port on a terminal device. Asking what waits, or taking it, moves what the line has
// delivered into the receive buffer; a wait on the arrival descriptor blocks in the kernel
// while nothing arrives.
class DeviceSerialPort final : public SerialPort {
 public:
  DeviceSerialPort();
  ~DeviceSerialPort() override;
  DeviceSerialPort(const DeviceSerialPort&) = delete;
  DeviceSerialPort& operator=(const DeviceSerialPort&) = delete;

  void Open(int port_number) override;
  bool IsOpen() const override;
  std::size_t CountWaiting() override;
  std::string Read(std::size_t n) override;
  void Close() override;
  int ArrivalDescriptor() const override;

  // Data characters the line delivered since the port opened, kept or dropped; lets a test
  // know that a character has been taken in (and perhaps dropped) before it reads.
  std::uint64_t CharactersReceived() const;

 private:
  struct Device;
  std::unique_ptr<Device> device_;
};

}  // namespace halfcell::platform
