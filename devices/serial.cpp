// The serial port on a terminal device: opening and releasing the line, and filling the
// 512-character receive buffer (devices/serial_receive_buffer.h) from it. The line is opened raw
// and with parity marking (devices/terminal_settings.h), so that a framing error or break
// reaches the program in the data. The buffer is filled whenever the main flow asks what is
// waiting or takes characters, and only with what it has room for: while the main flow is busy
// writing to disk or the screen, the kernel's own buffer of the line holds what arrives, as a
// UART's FIFO would. Only once the main flow has taken nothing for a while and that buffer is
// full too is a block dropped and the overflow noted. No thread of its own: a capture costs one
// wake-up per block the line delivers, as a plain read loop does.
#include "devices/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>

#include "devices/serial_receive_buffer.h"
#include "devices/terminal_settings.h"
#include "ground/errors.h"
#include "platform/run_end.h"
#include "platform/serial_lock.h"

namespace halfcell::platform {

namespace {

using Clock = std::chrono::steady_clock;

ErrorNumber OpenErrorNumber(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EISDIR:
    case ENOTTY:
      return err::kDeviceUnavailable;
    case EACCES:
    case EPERM:
    case EROFS:
      return err::kPermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return err::kFileAlreadyOpen;
    case ENOMEM:
      return err::kOutOfMemory;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    default:
      return err::kDeviceIoError;
  }
}

// The kernel's line buffer holds 4096 characters and throttles the line when fewer than 128
// places are left: from there on the main flow has really fallen behind.
constexpr int kKernelBufferFull = 4096 - 128;
// How long a main flow may take nothing from a full receive buffer before a full kernel buffer
// counts as an overflow. At 4,000,000 bit/s a UART's driver can still hold 64 KB beyond the
// line buffer, over 150 ms of the line.
constexpr std::chrono::milliseconds kStalledLook{20};
// How long a kernel buffer found empty is believed to stay so, short of a wait for the line.
// At 4,000,000 bit/s that is 50 characters, far less than the kernel holds.
constexpr std::chrono::microseconds kDrainedLook{125};
// What an overflow drops at once: the kernel's line buffer whole.
constexpr std::size_t kOverflowBlock = 4096;

bool CountersRose(const serial_icounter_struct& before, const serial_icounter_struct& now) {
  return now.frame != before.frame || now.overrun != before.overrun ||
         now.parity != before.parity || now.brk != before.brk ||
         now.buf_overrun != before.buf_overrun;
}

}  // namespace

struct DeviceSerialPort::Device {
  int fd = -1;
  int ready_fd = -1;  // eventfd that is always readable: something waits in the buffer
  termios saved{};
  bool exclusive = false;  // TIOCEXCL set by us
  bool applied = false;    // our line settings replaced `saved`
  bool has_counters = false;
  DeviceLock lock;  // the lock file, held from before the open to after the close
  serial_icounter_struct counters{};

  ReceiveBuffer buffer;
  // Since when the buffer has been full with nothing taken; empty while there is room.
  std::optional<Clock::time_point> full_since;
  // When a read last found the kernel's buffer emptied. Asking again at once would only cost a
  // system call that finds nothing; a wait for the line (which polls it) asks afresh.
  std::optional<Clock::time_point> drained_at;
  LineMarkDecoder decoder;
  std::array<std::uint8_t, kOverflowBlock> raw{};
  std::array<std::uint8_t, kOverflowBlock + 1> data{};

  // Reads up to `wanted` bytes from the line into the receive buffer; what read() gave. End of
  // file, EIO or a hang-up: a USB adapter pulled out, the far side of a pseudo-terminal closed.
  ssize_t TakeIn(std::size_t wanted) {
    const ssize_t got =
        Uninterrupted([&] { return read(fd, raw.data(), std::min(wanted, raw.size())); });
    // Interrupted once an ending signal is noted: nothing now, and the run's next check ends it.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      drained_at = Clock::now();
      return 0;
    }
    if (got <= 0) {
      buffer.MarkGone();
      return got;
    }
    if (static_cast<std::size_t>(got) < std::min(wanted, raw.size())) drained_at = Clock::now();
    const LineMarkDecoder::Block block =
        decoder.Decode(raw.data(), static_cast<std::size_t>(got), data.data());
    const bool counted = LineErrorCounted();
    buffer.Deliver(data.data(), block.size, block.line_error || counted);
    return got;
  }

  bool LineErrorCounted() {
    if (!has_counters) return false;
    serial_icounter_struct now{};
    if (ioctl(fd, TIOCGICOUNT, &now) != 0) return false;
    const bool rose = CountersRose(counters, now);
    counters = now;
    return rose;
  }

  // Room in the receive buffer for what one more read may bring: a mark the decoder holds
  // over can come out with it.
  std::size_t Room() const {
    const std::size_t free = kReceiveBufferSize - buffer.Count();
    const std::size_t held = decoder.HeldOver();
    return free > held ? free - held : 0;
  }

  // The kernel's buffer of the line is as full as it gets: it has throttled the line, a
  // pseudo-terminal holds its writer back and a UART starts to lose characters.
  bool KernelBufferFull() const {
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 && queued >= kKernelBufferFull;
  }

  // Takes in what the line has brought, as far as there is room. A main flow that has taken
  // nothing for a while and finds the kernel's buffer full behind a full receive buffer has
  // really fallen behind: a whole block is dropped as the overflow.
  void Fill() {
    if (fd < 0) return;
    if (drained_at && Clock::now() - *drained_at < kDrainedLook) return;
    drained_at.reset();
    if (const std::size_t room = Room()) {
      TakeIn(room);
    } else if (full_since && Clock::now() - *full_since >= kStalledLook && KernelBufferFull()) {
      TakeIn(raw.size());
    }
    if (Room() == 0 && !full_since) full_since = Clock::now();
  }

  void Release() {
    // A device that another program holds is left exactly as it was found.
    if (fd >= 0) {
      if (applied) {
        const int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd, TIOCMBIC, &lines);  // fails on a pseudo-terminal, which has no modem lines
        tcsetattr(fd, TCSANOW, &saved);
      }
      if (exclusive) ioctl(fd, TIOCNXCL);
      close(fd);  // also releases the lock
      fd = -1;
    }
    exclusive = applied = false;
    if (ready_fd >= 0) close(ready_fd);
    ready_fd = -1;
    lock.Release();
  }
};

DeviceSerialPort::DeviceSerialPort() : device_(std::make_unique<Device>()) {}

DeviceSerialPort::~DeviceSerialPort() { Close(); }

void DeviceSerialPort::Open(int port_number) {
  if (IsOpen()) Raise(err::kFileAlreadyOpen);
  const std::string path = SerialDevicePath(port_number);
  if (path.empty()) Raise(err::kDeviceUnavailable);
  Device& d = *device_;
  d.lock.Take(path);
  d.fd =
      Uninterrupted([&] { return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  // A serial device node whose port has no hardware behind it refuses the open with EIO.
  if (d.fd < 0) {
    const int error = errno;
    d.lock.Release();
    if (error == EINTR) CheckEndingSignal();  // interrupted only once a signal ends the run
    Raise(error == EIO ? err::kDeviceUnavailable : OpenErrorNumber(error));
  }
  // Everything from here on undoes itself when a step fails.
  const auto fail = [&d](int error) {
    d.Release();
    if (error == EINTR) CheckEndingSignal();
    Raise(OpenErrorNumber(error));
  };
  if (Uninterrupted([&] { return isatty(d.fd) != 0 ? 0 : -1; }) != 0) fail(ENOTTY);
  if (Uninterrupted([&] { return tcgetattr(d.fd, &d.saved); }) != 0) fail(errno);
  // The advisory lock is what other serial tools honour; TIOCEXCL makes the kernel refuse
  // further opens, except to root, whom only the lock stops.
  if (Uninterrupted([&] { return flock(d.fd, LOCK_EX | LOCK_NB); }) != 0)
    fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (Uninterrupted([&] { return ioctl(d.fd, TIOCEXCL); }) != 0) fail(errno);
  d.exclusive = true;
  const termios settings = LoggerLineSettings(d.saved);
  d.applied = true;
  if (Uninterrupted([&] { return tcsetattr(d.fd, TCSANOW, &settings); }) != 0) fail(errno);
  // Only now: input that arrived before the line was set up is not the program's.
  tcflush(d.fd, TCIFLUSH);
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(d.fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines
  d.has_counters = ioctl(d.fd, TIOCGICOUNT, &d.counters) == 0;

  d.ready_fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  if (d.ready_fd < 0) fail(errno);
  d.buffer = ReceiveBuffer{};
  d.full_since.reset();
  d.drained_at.reset();
  d.decoder = LineMarkDecoder{};
}

bool DeviceSerialPort::IsOpen() const { return device_->fd >= 0; }

std::size_t DeviceSerialPort::CountWaiting() {
  device_->Fill();
  return device_->buffer.Count();
}

std::string DeviceSerialPort::Read(std::size_t n) {
  if (!IsOpen()) Raise(err::kBadFileNameOrNumber);
  Device& d = *device_;
  // A read of nothing follows a wait that the line may have ended: it asks the line afresh.
  if (n == 0) d.drained_at.reset();
  d.Fill();
  for (;;) {
    if (const ErrorNumber error = d.buffer.TakeError()) Raise(error);
    if (d.buffer.Count() >= n) break;
    pollfd line{d.fd, POLLIN, 0};
    if (poll(&line, 1, -1) < 0 && errno != EINTR) d.buffer.MarkGone();
    const std::uint64_t before = d.buffer.Received();
    d.drained_at.reset();
    d.Fill();
    // A hang-up stays signalled: with nothing to read behind it, the line is gone, and the
    // wait must not poll it again and again.
    if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && d.buffer.Received() == before) {
      d.buffer.MarkGone();
    }
  }
  std::string text = d.buffer.Take(n);
  if (n > 0) {
    d.full_since.reset();
    // What the line has brought meanwhile comes in at once, so that a main flow that keeps
    // taking finds the next characters waiting without a wait of its own per block.
    d.Fill();
  }
  return text;
}

void DeviceSerialPort::Close() {
  Device& d = *device_;
  if (d.fd < 0) return;
  d.Release();
  d.buffer.Empty();
  d.full_since.reset();
}

int DeviceSerialPort::ArrivalDescriptor() const {
  const Device& d = *device_;
  if (d.fd < 0) return -1;
  // While something waits in the buffer the wait must not block; else it is the line itself
  // that becomes readable when characters (or a hang-up) arrive.
  return d.buffer.Waiting() ? d.ready_fd : d.fd;
}

std::uint64_t DeviceSerialPort::CharactersReceived() const { return device_->buffer.Received(); }

namespace {
SerialPort* installed_port = nullptr;
}  // namespace

SerialPort& Serial() {
  static DeviceSerialPort device_port;
  return installed_port != nullptr ? *installed_port : device_port;
}

void UseSerial(SerialPort* port) { installed_port = port; }

}  // namespace halfcell::platform
