// The bench logger, run as it is built, received through the real serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/serial.h"
#include "ground/errors.h"

namespace halfcell::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes a survey file may hold, the end character and FF among them.
constexpr char kSurveyBytes[] = "\r\n-512\r\n0\r\n\xff\x00\x1a\r\n-57312\r\n";
const std::string kSurvey(kSurveyBytes, sizeof kSurveyBytes - 1);

class BenchLogger {
 public:
  explicit BenchLogger(std::vector<std::string> arguments) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv{const_cast<char*>(HALFCELL_BENCH_LOGGER)};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdout_ = out[0];
    stdin_ = in[1];
  }
  ~BenchLogger() {
    CloseInput();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
  }

  // The next line of its standard output, "" if none comes within the deadline.
  std::string NextLine(Clock::time_point deadline) {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      if (!WaitReadable(stdout_, deadline)) return "";
      char bytes[256];
      const ssize_t got = read(stdout_, bytes, sizeof bytes);
      if (got <= 0) return "";
      pending_.append(bytes, static_cast<std::size_t>(got));
    }
  }
  bool HasLine() const { return pending_.find('\n') != std::string::npos; }
  int output() const { return stdout_; }

  void Terminate() const { kill(pid_, SIGTERM); }
  void Interrupt() const { kill(pid_, SIGINT); }
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // True when it exited with status 0 before the deadline.
  bool ExitsCleanly(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      poll(nullptr, 0, 10);
    }
    return false;
  }

  static bool WaitReadable(int fd, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(left.count())) == 1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int stdin_ = -1;
  std::string pending_;
};

// The survey file the logger sends, removed with the test.
class SurveyFile {
 public:
  SurveyFile() {
    char name[] = "/tmp/halfcell-logger-survey-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    const bool written =
        write(fd, kSurvey.data(), kSurvey.size()) == static_cast<ssize_t>(kSurvey.size());
    close(fd);
    path_ = name;
    if (!written) std::abort();
  }
  ~SurveyFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Reception {
  std::vector<std::string> chunks;  // as the capture loop would read them
  std::string all;
  double seconds = 0;  // from the first character to the last
};

// Receives until the logger reports what it sent and that many characters are in.
Reception Receive(BenchLogger& logger, DeviceSerialPort& port) {
  Reception reception;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  Clock::time_point first, last;
  std::size_t announced = std::string::npos;
  while (Clock::now() < deadline && reception.all.size() != announced) {
    pollfd fds[2] = {{port.ArrivalDescriptor(), POLLIN, 0}, {logger.output(), POLLIN, 0}};
    poll(fds, 2, 100);
    if (fds[1].revents != 0 || logger.HasLine()) {
      const std::string line = logger.NextLine(deadline);
      EXPECT_EQ(line.rfind("sent ", 0), 0u) << line;
      if (line.rfind("sent ", 0) == 0) announced = std::stoul(line.substr(5));
    }
    if (fds[0].revents != 0) {
      const std::string chunk = port.Read(port.CountWaiting());
      last = Clock::now();
      if (reception.all.empty()) first = last;
      reception.chunks.push_back(chunk);
      reception.all += chunk;
    }
  }
  EXPECT_EQ(reception.all.size(), announced);
  reception.seconds = std::chrono::duration<double>(last - first).count();
  return reception;
}

struct LoggerCase {
  const char* name;
  std::vector<std::string> options;
  std::string expected;  // everything received, the end character included
};

TEST(BenchLoggerTest, SendsExactlyTheTransmissionAskedFor) {
  const SurveyFile survey;
  const std::string end("\x1a");
  const LoggerCase cases[] = {
      {"fast line", {"--rate", "115200"}, "ZZZZ" + kSurvey + end},
      {"logger speed", {}, "ZZZZ" + kSurvey + end},
      {"Z among the data, no start run",
       {"--rate", "115200", "--no-start", "--z-in-data", "3"},
       kSurvey.substr(0, 3) + "Z" + kSurvey.substr(3) + end},
      {"cut short",
       {"--rate", "115200", "--stop-after", "5", "--start-run", "2"},
       "ZZ" + kSurvey.substr(0, 5)},
  };
  for (const LoggerCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(survey.path());
    BenchLogger logger(arguments);
    const std::string device = logger.NextLine(Clock::now() + std::chrono::seconds(5));
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
    setenv("HALFCELL_COM1", device.c_str(), 1);

    DeviceSerialPort port;
    port.Open(1);
    const Reception got = Receive(logger, port);
    EXPECT_TRUE(got.all == c.expected) << got.all.size() << " bytes";
    const bool complete = c.expected.back() == '\x1a';
    if (complete) {
      // The end character arrives as a chunk of its own, so the capture can tell it.
      ASSERT_FALSE(got.chunks.empty());
      EXPECT_EQ(got.chunks.back(), end);
    }
    if (c.options.empty()) {
      // Paced at 1200 bit/s: each byte takes 8.3 ms on the line, the gap comes on top.
      const double line_seconds = (c.expected.size() - 1) * 10 / 1200.0;
      EXPECT_GT(got.seconds, 0.9 * line_seconds);
    }
    port.Close();
    // A whole transmission ends the tool by itself; one cut short holds the line until told.
    if (!complete) logger.CloseInput();
    EXPECT_TRUE(logger.ExitsCleanly(Clock::now() + std::chrono::seconds(10)));
  }
}

// A receiver such as the program closes the device as soon as the end character is in,
// before the tool has seen its queue drain: that is still a whole transmission.
TEST(BenchLoggerTest, AReceiverThatClosesAtTheEndCharacterTookItWhole) {
  const SurveyFile survey;
  BenchLogger logger({"--rate", "115200", survey.path()});
  const std::string device = logger.NextLine(Clock::now() + std::chrono::seconds(5));
  setenv("HALFCELL_COM1", device.c_str(), 1);
  DeviceSerialPort port;
  port.Open(1);
  std::string all;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (all.empty() || all.back() != '\x1a') {
    ASSERT_TRUE(BenchLogger::WaitReadable(port.ArrivalDescriptor(), deadline)) << all.size();
    all += port.Read(port.CountWaiting());
  }
  port.Close();
  EXPECT_EQ(logger.NextLine(Clock::now() + std::chrono::seconds(5)),
            "sent " + std::to_string(all.size()) + " bytes");
  EXPECT_TRUE(logger.ExitsCleanly(Clock::now() + std::chrono::seconds(10)));
}

TEST(BenchLoggerTest, EndsCleanlyOnCtrlC) {
  const SurveyFile survey;
  for (const bool receiver_open : {false, true}) {
    SCOPED_TRACE(receiver_open ? "while sending" : "while waiting for the receiver");
    BenchLogger logger({"--rate", "300", survey.path()});
    const std::string device = logger.NextLine(Clock::now() + std::chrono::seconds(5));
    setenv("HALFCELL_COM1", device.c_str(), 1);
    DeviceSerialPort port;
    if (receiver_open) {
      port.Open(1);
      ASSERT_TRUE(BenchLogger::WaitReadable(port.ArrivalDescriptor(),
                                            Clock::now() + std::chrono::seconds(5)));
    }
    logger.Interrupt();
    EXPECT_TRUE(logger.ExitsCleanly(Clock::now() + std::chrono::seconds(5)));
  }
}

TEST(BenchLoggerTest, SendsAgainCleanWhenTheReceiverOpensAgain) {
  const SurveyFile survey;
  BenchLogger logger({"--z-in-data", "2", "--resend", survey.path()});
  const std::string device = logger.NextLine(Clock::now() + std::chrono::seconds(5));
  setenv("HALFCELL_COM1", device.c_str(), 1);
  DeviceSerialPort port;

  // The receiver gives up in the middle, as after a bad character.
  port.Open(1);
  ASSERT_TRUE(
      BenchLogger::WaitReadable(port.ArrivalDescriptor(), Clock::now() + std::chrono::seconds(5)));
  EXPECT_EQ(port.Read(1), "Z");
  port.Close();
  EXPECT_EQ(logger.NextLine(Clock::now() + std::chrono::seconds(5)), "abandoned");

  // Each new open gets the whole transmission, clean, and nothing left from the last one.
  const std::string clean = "ZZZZ" + kSurvey + "\x1a";
  for (int round = 0; round < 2; ++round) {
    port.Open(1);
    EXPECT_TRUE(Receive(logger, port).all == clean) << round;
    port.Close();
  }
  logger.Terminate();
  EXPECT_TRUE(logger.ExitsCleanly(Clock::now() + std::chrono::seconds(10)));
}

TEST(BenchLoggerTest, HoldsTheLineOpenUntilTold) {
  const SurveyFile survey;
  BenchLogger logger({"--rate", "115200", "--stop-after", "0", "--no-start", survey.path()});
  const std::string device = logger.NextLine(Clock::now() + std::chrono::seconds(5));
  setenv("HALFCELL_COM1", device.c_str(), 1);
  DeviceSerialPort port;
  port.Open(1);
  EXPECT_EQ(logger.NextLine(Clock::now() + std::chrono::seconds(5)), "sent 0 bytes");
  // Still there: no hang-up reaches the receiver while the tool holds the line.
  EXPECT_FALSE(BenchLogger::WaitReadable(port.ArrivalDescriptor(),
                                         Clock::now() + std::chrono::milliseconds(200)));
  EXPECT_EQ(port.Read(0), "");

  logger.CloseInput();
  EXPECT_TRUE(logger.ExitsCleanly(Clock::now() + std::chrono::seconds(10)));
  // Cut short, the tool does not wait for the receiver: the line hangs up.
  ASSERT_TRUE(
      BenchLogger::WaitReadable(port.ArrivalDescriptor(), Clock::now() + std::chrono::seconds(5)));
  try {
    port.Read(1);
    ADD_FAILURE() << "no failure after the hang-up";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, err::kDeviceIoError);
  }
}

}  // namespace
}  // namespace halfcell::platform
