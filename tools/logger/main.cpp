// The bench logger: plays the half-cell data logger on a pseudo-terminal so that reception
// can be tried without the instrument. It keeps the slave side open itself, which lets it see
// the receiver's open (the line settings change) and the receiver taking every byte (the
// slave's input queue empties), and keeps a hang-up away from the receiver until it quits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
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

// kStop: a signal asks the tool to quit, or the receiver let go of the device during a
// transmission (see `quit` and `abandoned`).
enum class Event { kTimeout, kStop, kInput, kInputEnd, kWritable, kOpenOrClose };

struct Bench {
  int master = -1;
  int observer = -1;  // our own slave descriptor
  int signals = -1;
  int notify = -1;  // inotify on the slave: every open and close by the receiver
  long opens = 0;
  long closes = 0;
  bool quit = false;
  bool sending = false;      // a transmission to a receiver that holds the device is under way
  bool all_written = false;  // every byte of the transmission is on its way
  bool abandoned = false;
  bool watch_input = false;
  termios own{};  // the settings we left on the slave
  std::int64_t last_write_ns = 0;

  // Blocks until `deadline_ns`, a signal, input (when watched) or, with `writable`, room on
  // the master. Never spins: every wait is a ppoll with a time-out.
  Event Wait(std::int64_t deadline_ns, bool writable = false) {
    pollfd fds[4] = {
        {signals, POLLIN, 0}, {master, POLLOUT, 0}, {notify, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = watch_input ? 4 : 3;
    if (!writable) fds[1].fd = -1;
    for (;;) {
      const std::int64_t left = deadline_ns - NowNs();
      timespec timeout{};
      if (left > 0) timeout = {static_cast<time_t>(left / 1000000000), left % 1000000000};
      const int ready = ppoll(fds, count, &timeout, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return Event::kTimeout;
      if (fds[0].revents != 0) {
        quit = true;
        return Event::kStop;
      }
      if (writable && fds[1].revents != 0) return Event::kWritable;
      if (fds[2].revents != 0) {
        CountOpensAndCloses();
        // A receiver that closes once it has read the end character took the transmission
        // whole; only one that leaves bytes unread, or closes before the end, abandons it.
        if (sending && !ReceiverHolds() && !(all_written && QueueEmpty())) {
          abandoned = true;
          return Event::kStop;
        }
        return Event::kOpenOrClose;
      }
      if (watch_input && fds[3].revents != 0) {
        if (fds[3].revents & POLLNVAL) {
          watch_input = false;  // no standard input at all
          return Event::kInputEnd;
        }
        return Event::kInput;
      }
    }
  }

  void CountOpensAndCloses() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = read(notify, events, sizeof events);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->mask & IN_OPEN) ++opens;
        if (event->mask & IN_CLOSE) ++closes;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  // Someone besides this tool has the device open.
  bool ReceiverHolds() const { return opens > closes; }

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
      if (event == Event::kStop) return false;
      if (event == Event::kTimeout) return true;
    }
  }

  // The open is seen at once; the receiver's own line settings then show that it has set
  // the line up (1 s at most, for a receiver that keeps ours).
  bool WaitForReceiverOpen() {
    while (!ReceiverHolds()) {
      if (Wait(NowNs() + 1000 * kMs) == Event::kStop) return false;
    }
    const std::int64_t until = NowNs() + 1000 * kMs;
    while (SettingsAreOurs() && NowNs() < until) {
      if (Wait(std::min(until, NowNs() + 10 * kMs)) == Event::kStop) return false;
    }
    return true;
  }

  // Counts closes, so that a close followed at once by a new open is not missed.
  bool WaitForReceiverClose(long closes_before) {
    while (closes == closes_before) {
      if (Wait(NowNs() + 1000 * kMs) == Event::kStop) return false;
    }
    return true;
  }

  bool WaitForEnter() {
    watch_input = true;
    for (;;) {
      const Event event = Wait(NowNs() + 1000 * kMs);
      if (event == Event::kStop || event == Event::kInputEnd) return false;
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

  bool QueueEmpty() const {
    int waiting = 0;
    return ioctl(observer, FIONREAD, &waiting) != 0 || waiting == 0;
  }

  // True once the receiver has read everything: the slave's input queue stays empty a while
  // after the last write (a pty hands written bytes to the line discipline a moment later).
  bool Drained() const { return QueueEmpty() && NowNs() - last_write_ns >= 20 * kMs; }

  bool WaitUntilDrained() {
    int empty_checks = 0;
    for (;;) {
      empty_checks = Drained() ? empty_checks + 1 : 0;
      if (empty_checks >= 2) return true;
      if (Wait(NowNs() + 5 * kMs) == Event::kStop) return false;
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
      std::size_t due =
          static_cast<std::size_t>(static_cast<double>(now - start) / ns_per_byte) + 1;
      if (due > sent + burst) {
        start = now - static_cast<std::int64_t>(static_cast<double>(sent) * ns_per_byte);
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
        if (Wait(NowNs() + 1000 * kMs, true) == Event::kStop) return false;
        continue;
      }
      const std::int64_t next =
          start + static_cast<std::int64_t>(static_cast<double>(sent) * ns_per_byte);
      const std::int64_t wake = std::max(next, now + 5 * kMs);
      if (Wait(wake) == Event::kStop) return false;
    }
    return true;
  }

  // Quits only once the receiver has taken everything and let go of the device, so that
  // it never meets a hang-up in the middle of its last read; 5 s at most.
  void FinishPolitely() {
    const std::int64_t until = NowNs() + 5000 * kMs;
    watch_input = false;
    while (NowNs() < until && !(Drained() && !ReceiverHolds())) {
      if (Wait(std::min(until, NowNs() + 10 * kMs)) == Event::kStop) return;
    }
  }

  // Keeps the device open until a signal or the end of standard input.
  void Hold(bool complete) {
    watch_input = true;
    for (;;) {
      const Event event = Wait(NowNs() + std::int64_t{3600} * 1000 * kMs);
      if (event == Event::kStop) return;
      if (event == Event::kInputEnd) break;
      if (event != Event::kInput) continue;
      char bytes[256];
      if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) break;
    }
    if (complete) FinishPolitely();
  }
};

// 0, or the errno of the failure: a directory or an unreadable file is the user's mistake to
// be told in one line, never an exception.
int ReadSurvey(const std::string& path, std::string& survey) {
  if (path.empty()) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      close(fd);
      return error;
    }
    survey.append(buffer, static_cast<std::size_t>(got));
  }
}

// A name echoed on the terminal: control characters as "?".
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  return shown;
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
  // Watched only now, so that our own open is not counted.
  bench.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (bench.notify < 0 || inotify_add_watch(bench.notify, slave, IN_OPEN | IN_CLOSE) < 0) {
    return false;
  }
  // Raw, so that the line discipline passes every byte as it is, whatever the receiver does.
  cfmakeraw(&bench.own);
  if (tcsetattr(bench.observer, TCSANOW, &bench.own) != 0) return false;
  tcgetattr(bench.observer, &bench.own);
  std::printf("%s\n", slave);
  std::fflush(stdout);
  return true;
}

// One transmission; false when it did not end normally: a signal (`quit`), or the receiver
// let go of the device (`abandoned`), after which the rest is not sent and what is still
// queued for it is discarded, as a line loses what nobody listens to.
bool Transmit(Bench& bench, const LoggerOptions& options, const std::string& survey) {
  const bool triggered =
      options.trigger == Trigger::kEnterKey ? bench.WaitForEnter() : bench.WaitForReceiverOpen();
  if (!triggered) return false;
  bench.sending = bench.ReceiverHolds();
  bench.all_written = false;
  bench.abandoned = false;
  const bool done = [&] {
    if (!bench.Pause(options.delay_ms)) return false;
    const std::string body = TransmissionBody(options, survey);
    if (!bench.SendPaced(body, options.rate)) return false;
    std::size_t sent = body.size();
    if (SendsEndCharacter(options)) {
      // The end character must reach the receiver as a chunk of its own.
      if (!bench.WaitUntilDrained() || !bench.Pause(options.gap_ms)) return false;
      if (!bench.SendPaced(std::string(1, '\x1a'), options.rate)) return false;
      ++sent;
    }
    bench.all_written = true;
    if (!bench.WaitUntilDrained()) return false;
    std::printf("sent %zu bytes\n", sent);
    std::fflush(stdout);
    return true;
  }();
  bench.sending = false;
  if (bench.abandoned) {
    tcflush(bench.observer, TCIFLUSH);
    std::printf("abandoned\n");
    std::fflush(stdout);
  }
  return done;
}

int Run(const LoggerOptions& options) {
  std::string survey;
  if (const int error = ReadSurvey(options.survey_path, survey)) {
    std::fprintf(stderr, "halfcell-logger: %s: %s\n", Printable(options.survey_path).c_str(),
                 std::strerror(error));
    return 1;
  }
  if (FirstByteIsLost(options, survey)) {
    // Sent as it is, as the tool promises; the receiver would lose the byte without a word.
    std::fprintf(stderr,
                 "halfcell-logger: warning: %s does not begin with a line end; the receiver "
                 "drops the character after the run of \"Z\", so its first byte is lost\n",
                 Printable(options.survey_path).c_str());
  }
  Bench bench;
  if (!SetUp(bench)) {
    std::fprintf(stderr, "halfcell-logger: no pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  long closes_before = bench.closes;
  if (!Transmit(bench, options, survey) && bench.quit) return 0;
  if (options.resend) {
    // Every reopening after the first transmission gets a clean one, as after a restart.
    LoggerOptions clean = options;
    clean.z_after.reset();
    clean.stop_after.reset();
    while (bench.WaitForReceiverClose(closes_before)) {
      closes_before = bench.closes;
      if (!Transmit(bench, clean, survey) && bench.quit) break;
    }
    return 0;
  }
  const bool complete = SendsEndCharacter(options) && !bench.abandoned;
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
    std::fprintf(stderr,
                 "halfcell-logger: %s\n%s\nTry 'halfcell-logger --help' for more information.\n",
                 Printable(parsed.error).c_str(), kLoggerUsageLine);
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(kLoggerUsage, stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs("halfcell-logger " HALFCELL_VERSION "\n", stdout);
    return 0;
  }
  return Run(parsed.options);
}
