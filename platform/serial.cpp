// The serial port on a terminal device: opening and releasing the line, and the reader thread.
// The line is opened raw and with parity marking (platform/terminal_settings.h), so that a
// framing error or break reaches the program in the data; the reader thread keeps the
// 512-character receive buffer (platform/serial_receive_buffer.h) filled while the main flow
// writes to disk or the screen. It takes in only what the buffer has room for: while the main
// flow is behind, the kernel's own buffer of the line holds the rest, as a UART's would, and
// only once that is full too is a block dropped and the overflow noted.
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "ground/errors.h"
#include "platform/serial_lock.h"
#include "platform/serial_receive_buffer.h"
#include "platform/terminal_settings.h"

namespace halfcell::platform {

namespace {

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
// How often a reader that waits for room looks at the kernel's buffer. At 4,000,000 bit/s a
// UART's driver can still hold 64 KB beyond the line buffer, over 150 ms of the line.
constexpr std::chrono::milliseconds kStalledLook{20};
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
  int arrival_fd = -1;  // eventfd: readable exactly while characters or an error wait
  int wake_fd = -1;     // eventfd: tells the reader to stop
  termios saved{};
  bool exclusive = false;  // TIOCEXCL set by us
  bool applied = false;    // our line settings replaced `saved`
  bool has_counters = false;
  DeviceLock lock;  // the lock file, held from before the open to after the close
  serial_icounter_struct counters{};
  std::thread reader;

  mutable std::mutex mutex;
  std::condition_variable changed;    // the buffer or the error state changed
  std::condition_variable room_made;  // the main flow took characters, or the port closes
  ReceiveBuffer buffer;               // under `mutex`
  bool signalled = false;             // the arrival descriptor is readable
  bool stopping = false;              // the reader is to end
  // Taking from the line, by either thread, happens under `mutex` too, so that blocks come in
  // in the order they were read.
  LineMarkDecoder decoder;
  std::array<std::uint8_t, kOverflowBlock> raw{};
  std::array<std::uint8_t, kOverflowBlock + 1> data{};

  // Keeps the arrival descriptor readable exactly while something waits. Called with the
  // mutex held after every change of the buffer or the error state.
  void UpdateArrival() {
    const bool want = buffer.Waiting();
    if (want == signalled) return;
    if (want) {
      const std::uint64_t one = 1;
      while (write(arrival_fd, &one, sizeof one) < 0 && errno == EINTR) {
      }
    } else {
      std::uint64_t value;
      while (read(arrival_fd, &value, sizeof value) < 0 && errno == EINTR) {
      }
    }
    signalled = want;
  }

  // Reads up to `wanted` bytes from the line into the receive buffer, with the mutex held;
  // what read() gave.
  ssize_t TakeIn(std::size_t wanted) {
    const ssize_t got = read(fd, raw.data(), std::min(wanted, raw.size()));
    if (got <= 0) return got;
    const LineMarkDecoder::Block block =
        decoder.Decode(raw.data(), static_cast<std::size_t>(got), data.data());
    const bool counted = LineErrorCounted();
    buffer.Deliver(data.data(), block.size, block.line_error || counted);
    UpdateArrival();
    changed.notify_all();
    return got;
  }

  void MarkGone() {
    std::lock_guard lock(mutex);
    buffer.MarkGone();
    UpdateArrival();
    changed.notify_all();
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

  // Waits for room in the receive buffer and tells how much a read may take in; 0 when the
  // main flow has fallen so far behind that the kernel's buffer is full too, and the next
  // block is to be dropped as an overflow. `stopping` makes it return nothing.
  std::optional<std::size_t> WaitForRoom() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (stopping) return std::nullopt;
      if (const std::size_t room = Room()) return room;
      // Meanwhile the kernel's buffer holds what arrives, as a UART's would. A look now and
      // then, only while the main flow takes nothing, tells when it is full.
      if (room_made.wait_for(lock, kStalledLook, [this] { return stopping || Room() > 0; })) {
        continue;
      }
      if (KernelBufferFull()) return 0;
    }
  }

  void ReaderLoop() {
    // A read takes at most what the receive buffer has room for, so that nothing the line
    // brought is dropped while the kernel can still hold it; an overflow takes a whole block.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      const std::optional<std::size_t> room = WaitForRoom();
      if (!room) return;
      const bool overflow = *room == 0;
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        MarkGone();
        return;
      }
      if (fds[1].revents != 0) return;
      const short events = fds[0].revents;
      if (events == 0) continue;
      if (events & POLLNVAL) {
        MarkGone();
        return;
      }
      ssize_t got;
      {
        std::lock_guard lock(mutex);
        // Meanwhile the main flow may have taken in what the line brought, or made room
        // after all, so that nothing need be dropped.
        const std::size_t room_now = Room();
        const std::size_t wanted = room_now > 0 ? room_now : overflow ? raw.size() : 0;
        if (wanted == 0) continue;
        got = TakeIn(wanted);
      }
      if (got > 0) continue;
      if (got < 0 && (errno == EINTR || errno == EAGAIN) && !(events & (POLLHUP | POLLERR))) {
        continue;
      }
      // End of file, EIO or a hang-up with nothing left to read: a USB adapter pulled out,
      // the far side of a pseudo-terminal closed. A hang-up stays signalled, so the reader
      // stops here instead of polling it again and again.
      MarkGone();
      return;
    }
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
    if (arrival_fd >= 0) close(arrival_fd);
    if (wake_fd >= 0) close(wake_fd);
    arrival_fd = wake_fd = -1;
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
  d.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // A serial device node whose port has no hardware behind it refuses the open with EIO.
  if (d.fd < 0) {
    const int error = errno;
    d.lock.Release();
    Raise(error == EIO ? err::kDeviceUnavailable : OpenErrorNumber(error));
  }
  // Everything from here on undoes itself when a step fails.
  const auto fail = [&d](int error) {
    d.Release();
    Raise(OpenErrorNumber(error));
  };
  if (!isatty(d.fd)) fail(ENOTTY);
  if (tcgetattr(d.fd, &d.saved) != 0) fail(errno);
  // The advisory lock is what other serial tools honour; TIOCEXCL makes the kernel refuse
  // further opens, except to root, whom only the lock stops.
  if (flock(d.fd, LOCK_EX | LOCK_NB) != 0) fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (ioctl(d.fd, TIOCEXCL) != 0) fail(errno);
  d.exclusive = true;
  const termios settings = LoggerLineSettings(d.saved);
  d.applied = true;
  if (tcsetattr(d.fd, TCSANOW, &settings) != 0) fail(errno);
  // Only now: input that arrived before the line was set up is not the program's.
  tcflush(d.fd, TCIFLUSH);
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(d.fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines
  d.has_counters = ioctl(d.fd, TIOCGICOUNT, &d.counters) == 0;

  d.arrival_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (d.arrival_fd < 0) fail(errno);
  d.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (d.wake_fd < 0) fail(errno);
  {
    std::lock_guard lock(d.mutex);
    d.buffer = ReceiveBuffer{};
    d.signalled = false;
    d.stopping = false;
  }
  d.decoder = LineMarkDecoder{};
  // The reader starts with every signal blocked, so that the signals the program acts on are
  // handled by the main flow, whose waits they wake, and never interrupt the reader.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    d.reader = std::thread([&d] { d.ReaderLoop(); });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    fail(ENOMEM);
  } catch (const std::bad_alloc&) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    fail(ENOMEM);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool DeviceSerialPort::IsOpen() const { return device_->fd >= 0; }

std::size_t DeviceSerialPort::CountWaiting() {
  std::lock_guard lock(device_->mutex);
  return device_->buffer.Count();
}

std::string DeviceSerialPort::Read(std::size_t n) {
  if (!IsOpen()) Raise(err::kBadFileNameOrNumber);
  Device& d = *device_;
  std::unique_lock lock(d.mutex);
  for (;;) {
    if (const ErrorNumber error = d.buffer.TakeError()) {
      d.UpdateArrival();
      Raise(error);
    }
    if (d.buffer.Count() >= n) break;
    d.changed.wait(lock);
  }
  std::string text = d.buffer.Take(n);
  if (n > 0) {
    // What the line has brought meanwhile comes in at once, so that a main flow that keeps
    // taking finds the next characters waiting, without a wake-up of either thread per block.
    // The reader is woken only for the room that is left; it meets any end of the line.
    if (const std::size_t room = d.Room()) d.TakeIn(room);
    if (d.Room() > 0) d.room_made.notify_one();
  }
  d.UpdateArrival();
  return text;
}

void DeviceSerialPort::Close() {
  Device& d = *device_;
  if (d.fd < 0) return;
  if (d.reader.joinable()) {
    {
      std::lock_guard lock(d.mutex);
      d.stopping = true;
    }
    d.room_made.notify_one();
    const std::uint64_t one = 1;
    while (write(d.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    d.reader.join();
  }
  d.Release();
  std::lock_guard lock(d.mutex);
  d.buffer.Empty();
  d.signalled = false;
}

int DeviceSerialPort::ArrivalDescriptor() const { return device_->arrival_fd; }

std::uint64_t DeviceSerialPort::CharactersReceived() const {
  std::lock_guard lock(device_->mutex);
  return device_->buffer.Received();
}

namespace {
SerialPort* installed_port = nullptr;
}  // namespace

SerialPort& Serial() {
  static DeviceSerialPort device_port;
  return installed_port != nullptr ? *installed_port : device_port;
}

void UseSerial(SerialPort* port) { installed_port = port; }

}  // namespace halfcell::platform
