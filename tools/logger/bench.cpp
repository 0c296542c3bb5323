/*
 * Drives the sending side of a pseudo-terminal in blocking steps that all rest on one ppoll wait.
 * SetUp has to succeed first, since it opens the descriptors that the wait polls and records the
 * line settings later compared against. The other steps check a condition, wait for an event or a
 * short deadline, and check again, so an early wake-up does no harm. Opens and closes are counted
 * only inside the wait, so the receiver's state is as fresh as the last wait. The caller sets
 * `sending` and `all_written` around a transmission, and the wait reads them to tell an abandoning
 * close from a normal one.
 */
#include "bench.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace halfcell::logger {

std::int64_t NowNs() {
  // Monotonic, so that setting the wall clock neither stretches nor cuts a deadline or the pacing.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Event Bench::Wait(std::int64_t deadline_ns, bool writable) {
  pollfd fds[4] = {
      {signals, POLLIN, 0}, {master, POLLOUT, 0}, {notify, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const nfds_t count = watch_input ? 4 : 3;
  // ppoll skips a negative descriptor. An idle master is nearly always writable and would
  // otherwise end every wait at once.
  if (!writable) fds[1].fd = -1;
  for (;;) {
    const std::int64_t left = deadline_ns - NowNs();
    timespec timeout{};
    // A deadline already past leaves the time-out at zero: ppoll still looks once, so a pending
    // signal is noticed even then.
    if (left > 0) timeout = {static_cast<time_t>(left / 1000000000), left % 1000000000};
    const int ready = ppoll(fds, count, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Event::kTimeout;
    // Tested first so that a signal wins over other events. The signalfd is never read, so it
    // stays readable and every later wait reports kStop again.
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
        // A closed descriptor 0 would be reported again at once by each further wait. An ordinary
        // end of file arrives as kInput instead, and the caller's read then returns 0.
        watch_input = false;  // no standard input at all
        return Event::kInputEnd;
      }
      return Event::kInput;
    }
  }
}

void Bench::CountOpensAndCloses() {
  alignas(inotify_event) char events[4096];
  for (;;) {
    // The descriptor is non-blocking: reading goes on until nothing is left, and one wake-up may
    // count several opens and closes.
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

bool Bench::SettingsAreOurs() const {
  termios now{};
  if (tcgetattr(observer, &now) != 0) return false;
  // Control characters are not compared, so a receiver that changes only those still counts as
  // keeping our settings.
  return now.c_iflag == own.c_iflag && now.c_oflag == own.c_oflag && now.c_cflag == own.c_cflag &&
         now.c_lflag == own.c_lflag && cfgetispeed(&now) == cfgetispeed(&own) &&
         cfgetospeed(&now) == cfgetospeed(&own);
}

bool Bench::Pause(long ms) {
  // The deadline is fixed once, so opens and closes that wake the wait do not lengthen the pause.
  const std::int64_t until = NowNs() + ms * kMs;
  for (;;) {
    const Event event = Wait(until);
    if (event == Event::kStop) return false;
    if (event == Event::kTimeout) return true;
  }
}

bool Bench::WaitForReceiverOpen() {
  while (!ReceiverHolds()) {
    if (Wait(NowNs() + 1000 * kMs) == Event::kStop) return false;
  }
  const std::int64_t until = NowNs() + 1000 * kMs;
  // A change of line settings raises no inotify event, so it is polled for every 10 ms.
  while (SettingsAreOurs() && NowNs() < until) {
    if (Wait(std::min(until, NowNs() + 10 * kMs)) == Event::kStop) return false;
  }
  return true;
}

bool Bench::WaitForReceiverClose(long closes_before) {
  // The caller takes `closes_before` ahead of the transmission; a close that came during it
  // therefore ends this loop without waiting.
  while (closes == closes_before) {
    if (Wait(NowNs() + 1000 * kMs) == Event::kStop) return false;
  }
  return true;
}

bool Bench::WaitForEnter() {
  watch_input = true;
  for (;;) {
    const Event event = Wait(NowNs() + 1000 * kMs);
    if (event == Event::kStop || event == Event::kInputEnd) return false;
    if (event != Event::kInput) continue;
    char bytes[256];
    // Whatever else this read brings along with the line end is thrown away.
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

bool Bench::QueueEmpty() const {
  int waiting = 0;
  // A failed ioctl counts as empty, so that draining cannot wait for ever on a count it cannot
  // get.
  return ioctl(observer, FIONREAD, &waiting) != 0 || waiting == 0;
}

bool Bench::Drained() const { return QueueEmpty() && NowNs() - last_write_ns >= 20 * kMs; }

bool Bench::WaitUntilDrained() {
  int empty_checks = 0;
  for (;;) {
    // Two checks in a row must agree; one that finds bytes waiting starts the count again.
    empty_checks = Drained() ? empty_checks + 1 : 0;
    if (empty_checks >= 2) return true;
    if (Wait(NowNs() + 5 * kMs) == Event::kStop) return false;
  }
}

bool Bench::SendPaced(const std::string& bytes, long rate) {
  const double ns_per_byte = 10.0e9 / static_cast<double>(rate);
  // How far sending may lag before the schedule is moved: about 10 ms of bytes plus one. At 1200
  // bit/s a byte takes 8.33 ms, which gives 2; at 4000000 bit/s it takes 2500 ns, which gives
  // 4001.
  const std::size_t burst = static_cast<std::size_t>(10 * kMs / ns_per_byte) + 1;
  std::int64_t start = NowNs();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::int64_t now = NowNs();
    std::size_t due = static_cast<std::size_t>(static_cast<double>(now - start) / ns_per_byte) + 1;
    // After a stall the start is shifted so that the next byte is due just now. At 1200 bit/s with
    // 10 bytes sent after 210 ms, 26 would be due, more than 12, so only the 11th goes out and the
    // lost time is not made up.
    if (due > sent + burst) {
      start = now - static_cast<std::int64_t>(static_cast<double>(sent) * ns_per_byte);
      due = sent + 1;
    }
    if (due > bytes.size()) due = bytes.size();
    if (due > sent) {
      // The master is non-blocking and may take only part; the loop goes on from what was
      // accepted, and a full queue waits below for room.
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
    // At high rates several bytes fall due within the 5 ms and leave in one write; at 1200 bit/s
    // the next byte's own time is the later one.
    const std::int64_t wake = std::max(next, now + 5 * kMs);
    if (Wait(wake) == Event::kStop) return false;
  }
  return true;
}

void Bench::FinishPolitely() {
  const std::int64_t until = NowNs() + 5000 * kMs;
  // Unread input would make every wait below return at once.
  watch_input = false;
  while (NowNs() < until && !(Drained() && !ReceiverHolds())) {
    if (Wait(std::min(until, NowNs() + 10 * kMs)) == Event::kStop) return;
  }
}

void Bench::Hold(bool complete) {
  watch_input = true;
  for (;;) {
    const Event event = Wait(NowNs() + std::int64_t{3600} * 1000 * kMs);
    if (event == Event::kStop) return;
    if (event == Event::kInputEnd) break;
    if (event != Event::kInput) continue;
    char bytes[256];
    // Input is read only to be discarded: left in place, it would keep the descriptor ready and
    // the loop busy.
    if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) break;
  }
  if (complete) FinishPolitely();
}

bool SetUp(Bench& bench) {
  sigset_t quit;
  sigemptyset(&quit);
  for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&quit, number);
  // Blocked before the signalfd exists, since a signal that is not blocked would take its default
  // action and kill the process.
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
  // Read back because tcsetattr succeeds even when only part of the request was applied;
  // SettingsAreOurs needs what the terminal really holds.
  tcgetattr(bench.observer, &bench.own);
  // Printed only once the watch and the raw settings are in place, so an open prompted by this
  // line is counted. The flush gets it through a pipe at once.
  std::printf("%s\n", slave);
  std::fflush(stdout);
  return true;
}

}  // namespace halfcell::logger
