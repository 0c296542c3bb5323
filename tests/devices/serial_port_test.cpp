// The real port on a pseudo-terminal pair: the test holds the master side and plays the
// logger; the port opens the slave side through HALFCELL_COM1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "devices/serial.h"
#include "ground/errors.h"
#include "support/checks.h"

namespace halfcell::platform {
namespace {

using test_support::FailureOf;

using Clock = std::chrono::steady_clock;

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_path_ = ptsname(master_);
    // No echo back to the master and no translation before the port sets the line up.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
  }
  ~PtyPair() { CloseMaster(); }

  void Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  termios SlaveSettings() const {
    termios settings{};
    tcgetattr(master_, &settings);  // on a pty master these are the slave's settings
    return settings;
  }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  std::string slave_path_;
};

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

// Waits for a condition that another thread or the line brings about, polling it, with a
// deadline.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Characters the test has sent, read once they are all there: a port that loses some fails in
// seconds with the count that did arrive, where a plain Read would block until ctest gives up.
std::string ReadSent(SerialPort& port, std::size_t n) {
  if (!WaitFor([&] { return port.CountWaiting() >= n; })) {
    ADD_FAILURE() << n << " characters sent, " << port.CountWaiting() << " arrived";
    return port.Read(port.CountWaiting());
  }
  return port.Read(n);
}

// For a read that is meant to block until something happens: if it has not returned by the
// deadline, the test program ends with a message rather than hang.
class Watchdog {
 public:
  explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(10))
      : thread_([this, what, limit] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "%s: still waiting after %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("HALFCELL_COM1", pty_.slave_path().c_str(), 1); }
  void TearDown() override { port_.Close(); }

  PtyPair pty_;
  DeviceSerialPort port_;
};

TEST_F(SerialPortTest, DeliversEveryByteValueInOrderAndDropsEarlierInput) {
  pty_.Send("sent before the port opened");
  port_.Open(1);
  ASSERT_TRUE(port_.IsOpen());
  EXPECT_EQ(port_.CountWaiting(), 0u);
  EXPECT_FALSE(Readable(port_.ArrivalDescriptor(), 50));

  std::string all_values;
  for (int value = 0; value < 256; ++value) all_values += static_cast<char>(value);
  pty_.Send(all_values);
  ASSERT_TRUE(WaitFor([&] { return port_.CountWaiting() == 256; }));
  EXPECT_TRUE(Readable(port_.ArrivalDescriptor(), 0));

  EXPECT_EQ(port_.Read(0), "");
  EXPECT_EQ(port_.Read(1), all_values.substr(0, 1));
  EXPECT_TRUE(Readable(port_.ArrivalDescriptor(), 0));
  EXPECT_EQ(port_.Read(255), all_values.substr(1));
  EXPECT_EQ(port_.CountWaiting(), 0u);
  EXPECT_FALSE(Readable(port_.ArrivalDescriptor(), 0));

  // A read waits for characters that are still to come.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty_.Send("ZZ");
  });
  {
    Watchdog watchdog("Read(2) of two characters sent 20 ms later");
    EXPECT_EQ(port_.Read(2), "ZZ");
  }
  later.join();
}

TEST_F(SerialPortTest, SetsTheLoggerLineAndRestoresTheDeviceAtClose) {
  const termios before = pty_.SlaveSettings();
  port_.Open(1);
  const termios line = pty_.SlaveSettings();
  EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B1200));
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B1200));
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD | HUPCL), static_cast<tcflag_t>(CLOCAL | CREAD | HUPCL));
  EXPECT_EQ(line.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
  EXPECT_EQ(
      line.c_iflag & (IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | ICRNL | INLCR | IGNCR),
      0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);

  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
  const termios after = pty_.SlaveSettings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  // Closed and opened again, the port starts empty.
  port_.Open(1);
  pty_.Send("x");
  EXPECT_EQ(ReadSent(port_, 1), "x");
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

// A main flow that is slow to take: everything past 512 waits in the kernel's buffer of the
// line instead of being dropped, and comes in as the receive buffer is emptied.
TEST_F(SerialPortTest, ABurstOfFourKilobytesIsTakenWhole) {
  port_.Open(1);
  const std::string sent = Pattern(4096);
  pty_.Send(sent);
  ASSERT_TRUE(WaitFor([&] { return port_.CountWaiting() == kReceiveBufferSize; }));
  // Long enough for a reader that would look at the kernel's buffer and drop it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(port_.CharactersReceived(), kReceiveBufferSize);
  // A read that makes room takes the next characters in at once.
  std::string received = port_.Read(kReceiveBufferSize);
  EXPECT_EQ(port_.CountWaiting(), kReceiveBufferSize);
  while (received.size() < sent.size() && !HasFailure()) {
    received += ReadSent(port_, std::min(kReceiveBufferSize, sent.size() - received.size()));
  }
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " whole";
  EXPECT_FALSE(Readable(port_.ArrivalDescriptor(), 0));
}

// A main flow that stops taking altogether: once it has taken nothing for a while and the
// kernel's buffer is full behind the 512, a block is dropped and the read meets the overflow;
// the 512 are kept. A pause short of that, or with room left in the kernel, loses nothing.
TEST_F(SerialPortTest, AMainFlowThatStopsReadingMeetsAnOverflow) {
  port_.Open(1);
  const std::string sent = Pattern(kReceiveBufferSize + 4096 + 1024);
  pty_.Send(sent);
  ASSERT_TRUE(WaitFor([&] { return port_.CountWaiting() == kReceiveBufferSize; }));
  EXPECT_EQ(port_.CharactersReceived(), kReceiveBufferSize) << "dropped before any stall";
  // The main flow stalls (a slow disk, say) with the line still sending.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  EXPECT_EQ(FailureOf([&] { port_.Read(1); }), err::kBufferOverflow);
  // Reporting cleared it; the 512 that fitted are still there, oldest first.
  EXPECT_EQ(port_.Read(kReceiveBufferSize), sent.substr(0, kReceiveBufferSize));
  // What the kernel still held comes after them, the dropped block missing.
  std::string rest;
  ASSERT_TRUE(WaitFor([&] {
    rest += port_.Read(port_.CountWaiting());
    return port_.CharactersReceived() == sent.size() && port_.CountWaiting() == 0;
  }));
  EXPECT_LT(rest.size(), sent.size() - kReceiveBufferSize);
  EXPECT_EQ(rest, sent.substr(sent.size() - rest.size()));
}

// A main flow that keeps taking, a little at a time, from a full buffer with the kernel's
// buffer full behind it has not stalled: each take starts the stall clock afresh, so no block
// is dropped however long it goes on. Only a real pause (the 20 ms the port allows) may
// overflow, and that only when a loaded machine stretches one of the short sleeps here.
TEST_F(SerialPortTest, ASlowButSteadyReaderMeetsNoOverflow) {
  port_.Open(1);
  const std::string sent = Pattern(kReceiveBufferSize + 8192);
  pty_.Send(sent);
  ASSERT_TRUE(WaitFor([&] { return port_.CountWaiting() == kReceiveBufferSize; }));
  std::string received;
  auto last_take = Clock::now();
  const auto until = last_take + std::chrono::milliseconds(150);
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto gap = Clock::now() - last_take;
    const ErrorNumber failure = FailureOf([&] { received += port_.Read(1); });
    if (failure != 0) {
      ASSERT_EQ(failure, err::kBufferOverflow);
      ASSERT_GE(gap, std::chrono::milliseconds(10))
          << "an overflow after " << received.size() << " characters taken a moment apart";
      break;
    }
    last_take = Clock::now();
  }
  EXPECT_GT(received.size(), 20u);
  EXPECT_EQ(received, sent.substr(0, received.size()));
}

TEST_F(SerialPortTest, FarSideClosingFailsTheNextReadPromptly) {
  port_.Open(1);
  pty_.Send("ab");
  ASSERT_TRUE(WaitFor([&] { return port_.CountWaiting() == 2; }));
  pty_.CloseMaster();
  // Read(0) never waits, so this cannot hang however the port behaves.
  ASSERT_TRUE(WaitFor([&] { return FailureOf([&] { port_.Read(0); }) == err::kDeviceIoError; }));
  // The device stays gone: a later read fails too rather than wait for ever.
  EXPECT_EQ(FailureOf([&] { port_.Read(1); }), err::kDeviceIoError);
  EXPECT_TRUE(Readable(port_.ArrivalDescriptor(), 0));
  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
}

TEST_F(SerialPortTest, ReadWaitingForCharactersFailsWhenTheDeviceGoesAway) {
  port_.Open(1);
  std::thread hang_up([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty_.CloseMaster();
  });
  {
    Watchdog watchdog("Read(4) while the device goes away");
    EXPECT_EQ(FailureOf([&] { port_.Read(4); }), err::kDeviceIoError);
  }
  hang_up.join();
}

TEST_F(SerialPortTest, OpenFailures) {
  char regular[] = "/tmp/halfcell-serial-XXXXXX";
  const int file = mkstemp(regular);
  ASSERT_GE(file, 0);
  close(file);

  struct {
    const char* com2;
    int port;
    ErrorNumber expected;
  } cases[] = {
      {"/nonexistent", 2, err::kDeviceUnavailable},
      {"/dev/null", 2, err::kDeviceUnavailable},  // a device, but not a terminal
      {regular, 2, err::kDeviceUnavailable},
      {"/tmp", 2, err::kDeviceUnavailable},
      {"/nonexistent", 3, err::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    setenv("HALFCELL_COM2", c.com2, 1);
    DeviceSerialPort port;
    EXPECT_EQ(FailureOf([&] { port.Open(c.port); }), c.expected) << c.com2;
    EXPECT_FALSE(port.IsOpen()) << c.com2;
  }
  unlink(regular);

  port_.Open(1);
  DeviceSerialPort second;
  EXPECT_EQ(FailureOf([&] { second.Open(1); }), err::kFileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { port_.Open(1); }), err::kFileAlreadyOpen);
  // The refused opens left the first one working.
  pty_.Send("k");
  EXPECT_EQ(ReadSent(port_, 1), "k");
}

TEST(SerialDevicePathTest, EnvironmentOverridesTheStandardDevices) {
  unsetenv("HALFCELL_COM1");
  setenv("HALFCELL_COM2", "", 1);
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(2), "/dev/ttyS1");
  setenv("HALFCELL_COM1", "/dev/ttyUSB0", 1);
  setenv("HALFCELL_COM2", "/dev/pts/7", 1);
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDevicePath(2), "/dev/pts/7");
  EXPECT_EQ(SerialDevicePath(0), "");
}

TEST_F(SerialPortTest, KeepsUpWithAFastLine) {
  port_.Open(1);
  std::string sent(100 * 1024, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i)
    sent[i] = static_cast<char>((i * 7 + i / 251) % 256);

  // About 32 KB/s in small blocks, nearly three times a 115200 bit/s line; the receiver
  // below takes what is waiting every 2 ms, as the capture loop does between disk writes. The
  // line never gets more than the receive buffer ahead of the receiver, so that a receiver a
  // loaded machine leaves unscheduled for a while only slows the line down: an overflow then
  // is the port's fault. A receiver that keeps up never holds the line back.
  std::atomic<std::size_t> taken{0};
  std::atomic<bool> given_up{false};
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size() && !given_up; at += 64) {
      while (at + 64 > taken + kReceiveBufferSize && !given_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      pty_.Send(sent.substr(at, 64));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::string received;
  ErrorNumber failure = 0;
  // The deadline is on progress, not on the whole transfer, which a loaded machine stretches.
  const auto stall = std::chrono::seconds(10);
  auto last_progress = Clock::now();
  while (received.size() < sent.size() && failure == 0 && Clock::now() - last_progress < stall) {
    if (!Readable(port_.ArrivalDescriptor(), 100)) continue;
    failure = FailureOf([&] { received += port_.Read(port_.CountWaiting()); });
    if (received.size() > taken) last_progress = Clock::now();
    taken = received.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  given_up = true;
  writer.join();
  EXPECT_EQ(failure, 0);
  ASSERT_EQ(received.size(), sent.size()) << "nothing more arrived for " << stall.count() << " s";
  EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace halfcell::platform
