// The bench logger: plays the half-cell data logger on a pseudo-terminal so that reception
// can be tried without the instrument. It keeps the slave side open itself, which lets it see
// the receiver's open (the line settings change) and the receiver taking every byte (the
// slave's input queue empties), and keeps a hang-up away from the receiver until it quits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "transmission.h"

namespace halfcell::logger {
namespace {

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr std::int64_t kMs = 1000000;

enum class Event { kTimeout, kSignal, kInput, kInputEnd, kWritable };

struct Bench {
  int master = -1;
  int observer = -1;  // our own slave descriptor
  int signals = -1;
  bool watch_input = false;
  termios own{};  // the settings we left on the slave
  std::int64_t last_write_ns = 0;

  // Blocks until `deadline_ns`, a signal, input (when watched) or, with `writable`, room on
  // the master. Never spins: every wait is a ppoll with a time-out.
  Event Wait(std::int64_t deadline_ns, bool writable = false) {
    pollfd fds[3] = {{signals, POLLIN, 0}, {master, POLLOUT, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = watch_input ? 3 : 2;
    if (!writable) fds[1].fd = -1;
    for (;;) {
      const std::int64_t left = deadline_ns - NowNs();
      timespec timeout{};
      if (left > 0) timeout = {static_cast<time_t>(left / 1000000000), left % 1000000000};
      const int ready = ppoll(fds, count, &timeout, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return Event::kTimeout;
      if (fds[0].revents != 0) return Event::kSignal;
      if (writable && fds[1].revents != 0) return Event::kWritable;
      if (watch_input && fds[2].revents != 0) {
        if (fds[2].revents & POLLNVAL) {
          watch_input = false;  // no standard input at all
          return Event::kInputEnd;
        }
        return Event::kInput;
      }
    }
  }

  bool SettingsAreOurs() const {
    termios now{};
    if (tcgetattr(observer, &now) != 0) return false;
    return now.c_iflag == own.c_iflag && now.c_oflag == own.c_oflag && now.c_cflag == own.c_cflag &&
           now.c_lflag == own.c_lflag && cfgetispeed(&now) == cfgetispeed(&own) &&
           cfgetospeed(&now) == cfgetospeed(&own);
  }

  // False when a signal asks the tool to quit.
  bool Pause(long ms) {
    const std::int64_t until = NowNs() + ms * kMs;
    for (;;) {
      const Event event = Wait(until);
      if (event == Event::kSignal) return false;
      if (event == Event::kTimeout) return true;
    }
  }

  bool WaitForReceiverOpen() {
    while (SettingsAreOurs()) {
      if (Wait(NowNs() + 10 * kMs) == Event::kSignal) return false;
    }
    return true;
  }

  bool WaitForEnter() {
    watch_input = true;
    for (;;) {
      const Event event = Wait(NowNs() + 1000 * kMs);
      if (event == Event::kSignal || event == Event::kInputEnd) return false;
      if (event != Event::kInput) continue;
      char bytes[256];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got <= 0) return false;
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
          watch_input = false;
          return true;
        }
      }
    }
  }

  // True once the receiver has read everything: the slave's input queue stays empty a while
  // after the last write (a pty hands written bytes to the line discipline a moment later).
  bool Drained() const {
    int waiting = 0;
    if (ioctl(observer, FIONREAD, &waiting) != 0) return true;
    return waiting == 0 && NowNs() - last_write_ns >= 20 * kMs;
  }

  bool WaitUntilDrained() {
    int empty_checks = 0;
    for (;;) {
      empty_checks = Drained() ? empty_checks + 1 : 0;
      if (empty_checks >= 2) return true;
      if (Wait(NowNs() + 5 * kMs) == Event::kSignal) return false;
    }
  }

  // Sends at `rate` bit/s, 10 bits to a byte, in blocks at most every 5 ms. A receiver that
  // stops reading holds the sender up; it then goes on at the line rate, never in a burst.
  bool SendPaced(const std::string& bytes, long rate) {
    const double ns_per_byte = 10.0e9 / static_cast<double>(rate);
    const std::size_t burst = static_cast<std::size_t>(10 * kMs / ns_per_byte) + 1;
    std::int64_t start = NowNs();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const std::int64_t now = NowNs();
      std::size_t due = static_cast<std::size_t>((now - start) / ns_per_byte) + 1;
      if (due > sent + burst) {
        start = now - static_cast<std::int64_t>(sent * ns_per_byte);
        due = sent + 1;
      }
      if (due > bytes.size()) due = bytes.size();
      if (due > sent) {
        const ssize_t put = write(master, bytes.data() + sent, due - sent);
        if (put > 0) {
          sent += static_cast<std::size_t>(put);
          last_write_ns = NowNs();
          continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
          std::fprintf(stderr, "halfcell-logger: write: %s\n", std::strerror(errno));
          return false;
        }
        if (Wait(NowNs() + 1000 * kMs, true) == Event::kSignal) return false;
        continue;
      }
      const std::int64_t next = start + static_cast<std::int64_t>(sent * ns_per_byte);
      const std::int64_t wake = std::max(next, now + 5 * kMs);
      if (Wait(wake) == Event::kSignal) return false;
    }
    return true;
  }

  // Quits only once the receiver has taken everything and let go of the device, so that
  // it never meets a hang-up in the middle of its last read; 5 s at most.
  void FinishPolitely() {
    const std::int64_t until = NowNs() + 5000 * kMs;
    watch_input = false;
    while (NowNs() < until && !(Drained() && SettingsAreOurs())) {
      if (Wait(std::min(until, NowNs() + 10 * kMs)) == Event::kSignal) return;
    }
  }

  // Keeps the device open until a signal or the end of standard input.
  void Hold(bool complete) {
    watch_input = true;
    for (;;) {
      const Event event = Wait(NowNs() + 3600 * 1000 * kMs);
      if (event == Event::kSignal) return;
      if (event == Event::kInputEnd) break;
      if (event != Event::kInput) continue;
      char bytes[256];
      if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) break;
    }
    if (complete) FinishPolitely();
  }
};

bool ReadSurvey(const std::string& path, std::string& survey) {
  if (path.empty()) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  survey.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool SetUp(Bench& bench) {
  sigset_t quit;
  sigemptyset(&quit);
  for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&quit, number);
  if (sigprocmask(SIG_BLOCK, &quit, nullptr) != 0) return false;
  bench.signals = signalfd(-1, &quit, SFD_CLOEXEC);
  std::signal(SIGPIPE, SIG_IGN);

  bench.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (bench.signals < 0 || bench.master < 0 || grantpt(bench.master) != 0 ||
      unlockpt(bench.master) != 0) {
    return false;
  }
  const char* slave = ptsname(bench.master);
  if (slave == nullptr) return false;
  bench.observer = open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (bench.observer < 0 || tcgetattr(bench.observer, &bench.own) != 0) return false;
  // Raw, so that the line discipline passes every byte as it is, whatever the receiver does.
  cfmakeraw(&bench.own);
  if (tcsetattr(bench.observer, TCSANOW, &bench.own) != 0) return false;
  tcgetattr(bench.observer, &bench.own);
  std::printf("%s\n", slave);
  std::fflush(stdout);
  return true;
}

int Run(const LoggerOptions& options) {
  std::string survey;
  if (!ReadSurvey(options.survey_path, survey)) {
    std::fprintf(stderr, "halfcell-logger: cannot read %s\n", options.survey_path.c_str());
    return 1;
  }
  Bench bench;
  if (!SetUp(bench)) {
    std::fprintf(stderr, "halfcell-logger: no pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const bool triggered =
      options.trigger == Trigger::kEnterKey ? bench.WaitForEnter() : bench.WaitForReceiverOpen();
  if (!triggered || !bench.Pause(options.delay_ms)) return 0;

  const std::string body = TransmissionBody(options, survey);
  if (!bench.SendPaced(body, options.rate)) return 0;
  std::size_t sent = body.size();
  const bool complete = SendsEndCharacter(options);
  if (complete) {
    // The end character must reach the receiver as a chunk of its own.
    if (!bench.WaitUntilDrained() || !bench.Pause(options.gap_ms)) return 0;
    if (!bench.SendPaced(std::string(1, '\x1a'), options.rate)) return 0;
    ++sent;
  }
  if (!bench.WaitUntilDrained()) return 0;
  std::printf("sent %zu\n", sent);
  std::fflush(stdout);

  if (options.exit_after && complete) {
    bench.FinishPolitely();
  } else {
    bench.Hold(complete);
  }
  return 0;
}

}  // namespace
}  // namespace halfcell::logger

int main(int argc, char** argv) {
  using namespace halfcell::logger;
  const ParsedOptions parsed = ParseLoggerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "halfcell-logger: %s\n\n%s", parsed.error.c_str(), kLoggerUsage);
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(kLoggerUsage, stdout);
    return 0;
  }
  return Run(parsed.options);
}
