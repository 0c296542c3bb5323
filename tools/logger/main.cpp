// The bench logger: plays the half-cell data logger on a pseudo-terminal (bench.h) so that
// reception can be tried without the instrument. This is its run: the command line, the survey
// read, and one transmission after another as the options ask.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "ground/printable.h"
#include "ground/transmission.h"
#include "transmission.h"

namespace halfcell::logger {
namespace {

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
      if (!bench.SendPaced(std::string(1, kEndCharacter), options.rate)) return false;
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
  using halfcell::Printable;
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
