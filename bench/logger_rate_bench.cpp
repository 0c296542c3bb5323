// The bench logger's highest whole rate: the highest line rate at which a transmission of
// 100 KB and one of 1 MB reach the real program through a pseudo-terminal whole, that is
// captured, split and converted into survey files that hold exactly the fields sent. The
// program runs on a pseudo-terminal of its own, as in a terminal window; its receive buffer
// of 512 characters is what gives way first when the line outruns the capture loop.
//
// Rates are tried from 115200 bit/s upwards, doubling, up to the tool's ceiling; then the
// gap between the last whole rate and the first broken one is halved a few times. The 1 MB
// search starts from the 100 KB result and steps down from there, so that slow rates, which
// take long on 1 MB, are only tried when they must be.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr long kLowestRate = 115200;
constexpr long kHighestRate = 4000000;  // the bench logger's ceiling

struct Transmission {
  std::string bytes;                 // what the logger sends after its run of "Z"
  std::vector<std::string> surveys;  // the File_n.raw each survey must become
};

// Surveys of 100 rows of 100 readings (10100 grid cells, inside the limit), rows written as
// the logger writes them, a reading missing now and then.
Transmission MakeTransmission(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  Transmission t;
  t.bytes = "\r\n";
  while (t.bytes.size() < size) {
    std::string survey;
    for (int row = 0; row < 100 && t.bytes.size() < size; ++row) {
      std::string line;
      for (int x = 0; x < 100; ++x) {
        const std::string field =
            random() % 50 == 0 ? "-57296" : std::to_string(-static_cast<int>(random() % 900 + 50));
        line += field + (x < 99 ? "," : ",-57328\r\n");
        survey += field + "\r\n";
      }
      survey += "-57328\r\n";
      t.bytes += line;
    }
    survey += "-57312\r\n";
    t.bytes += "-57312\r\n";
    t.surveys.push_back(survey);
  }
  return t;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A child process with its standard output read by us: the bench logger.
struct Logger {
  pid_t pid = -1;
  int out = -1;
  std::string pending;

  Logger(const std::string& file, long rate) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      const std::string rate_text = std::to_string(rate);
      execl(HALFCELL_BENCH_LOGGER, HALFCELL_BENCH_LOGGER, "--rate", rate_text.c_str(), file.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    out = pipe_fds[0];
    // Read between drains of the program's screen, which must never wait for the logger.
    fcntl(out, F_SETFL, O_NONBLOCK);
  }
  ~Logger() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);
  }
  // Reads what is there; a complete line is returned, else "".
  std::string Line() {
    char bytes[256];
    const ssize_t got = read(out, bytes, sizeof bytes);
    if (got > 0) pending.append(bytes, static_cast<std::size_t>(got));
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos) return "";
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return line;
  }
};

// Just enough of a terminal to read the program's texts back: cursor moves, clearing and
// plain characters on 25 rows of 80; other sequences are skipped.
class Screen {
 public:
  void Feed(const std::string& bytes) {
    for (unsigned char c : bytes) Feed(c);
  }
  bool Shows(const char* text) const {
    for (const std::string& row : rows_) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  void Feed(unsigned char c) {
    if (state_ == kEscape) {
      state_ = c == '[' ? kSequence : kText;
      parameters_.clear();
      return;
    }
    if (state_ == kSequence) {
      if (c < 0x40) {
        parameters_ += static_cast<char>(c);
        return;
      }
      state_ = kText;
      if (c == 'H') {
        int row = 1, column = 1;
        std::sscanf(parameters_.c_str(), "%d;%d", &row, &column);
        row_ = std::clamp(row - 1, 0, 24);
        column_ = std::clamp(column - 1, 0, 79);
      } else if (c == 'J' && parameters_ == "2") {
        for (std::string& row : rows_) row.assign(80, ' ');
      } else if (c == 'K') {
        rows_[row_].replace(column_, 80 - column_, 80 - column_, ' ');
      }
      return;
    }
    if (c == 0x1b) {
      state_ = kEscape;
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      row_ = std::min(row_ + 1, 24);
    } else if (c >= 0x20 && c < 0x80 && column_ < 80) {
      rows_[row_][column_++] = static_cast<char>(c);
    }
  }

  enum State { kText, kEscape, kSequence } state_ = kText;
  std::string parameters_;
  std::vector<std::string> rows_ = std::vector<std::string>(25, std::string(80, ' '));
  int row_ = 0, column_ = 0;
};

// The program on a pseudo-terminal of 80x25 in `directory`, its screen output collected.
struct Program {
  pid_t pid = -1;
  int terminal = -1;
  Screen screen;
  int status = -1;

  Program(const fs::path& directory, const std::string& device) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      setenv("HALFCELL_COM1", device.c_str(), 1);
      setenv("TERM", "xterm", 1);
      execl(HALFCELL_BINARY, HALFCELL_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(terminal, F_SETFL, O_NONBLOCK);
  }
  ~Program() {
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(terminal);
  }
  void Drain() {
    char bytes[4096];
    for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) {
      screen.Feed(std::string(bytes, static_cast<std::size_t>(got)));
    }
  }
  bool Shows(const char* text) const { return screen.Shows(text); }
  bool Ended() {
    if (status < 0 && waitpid(pid, &status, WNOHANG) != pid) status = -1;
    return status >= 0;
  }
  void Type(const char* keys) const {
    if (write(terminal, keys, std::strlen(keys)) < 0) std::perror("write");
  }
};

// Waits up to `deadline` for `done`, collecting the program's output meanwhile.
template <typename Done>
bool WaitFor(Program& program, Logger* logger, Clock::time_point deadline, Done done) {
  while (Clock::now() < deadline) {
    pollfd fds[2] = {{program.terminal, POLLIN, 0}, {logger ? logger->out : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    program.Drain();
    if (done()) return true;
  }
  return false;
}

// One reception at `rate`; true when every survey arrived whole.
bool ArrivesWhole(const Transmission& t, long rate) {
  const fs::path directory =
      fs::temp_directory_path() / ("halfcell-rate-" + std::to_string(getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory);
  const fs::path file = directory / "transmission.log";
  std::ofstream(file, std::ios::binary) << t.bytes;
  bool whole = false;
  const char* why = "";
  {
    Logger logger(file.string(), rate);
    std::string device;
    const auto start = Clock::now();
    while (device.empty() && Clock::now() - start < std::chrono::seconds(5)) {
      pollfd fd{logger.out, POLLIN, 0};
      poll(&fd, 1, 100);
      device = logger.Line();
    }
    Program program(directory, device);
    const auto deadline = Clock::now() + std::chrono::seconds(10) +
                          std::chrono::milliseconds(t.bytes.size() * 10 * 2000 / rate);
    std::string outcome;
    const bool menu = WaitFor(program, nullptr, Clock::now() + std::chrono::seconds(10),
                              [&] { return program.Shows("Quit to DOS"); });
    if (menu) {
      program.Type("1");
      WaitFor(program, nullptr, Clock::now() + std::chrono::seconds(10),
              [&] { return program.Shows("Select Communications port"); });
      program.Type("1");
      // Ends when the program has finished (whole or not) or shows that it restarts.
      WaitFor(program, &logger, deadline, [&] {
        const std::string line = logger.Line();
        if (!line.empty()) outcome = line;
        return program.Ended() || outcome == "abandoned" || program.Shows("Re transmit") ||
               program.Shows("Re-transmit");
      });
    }
    whole = program.Ended() && program.Shows("file(s) created") && !program.Shows("Re transmit");
    why = program.Shows("buffer overflow") ? " (receive buffer overflow, 69)"
          : program.Shows("Bad character") ? " (bad character)"
          : program.Shows("Device Error")  ? " (device error, 57)"
          : whole                          ? ""
          : outcome == "abandoned"         ? " (the receiver closed the line early)"
                                           : " (no end)";
    for (std::size_t n = 0; whole && n < t.surveys.size(); ++n) {
      whole = ReadAll(directory / ("File_" + std::to_string(n + 1) + ".raw")) == t.surveys[n];
    }
    whole =
        whole && !fs::exists(directory / ("File_" + std::to_string(t.surveys.size() + 1) + ".raw"));
  }
  fs::remove_all(directory);
  std::printf("  %8ld bit/s  %7zu bytes  %s%s\n", rate, t.bytes.size(), whole ? "whole" : "broken",
              why);
  std::fflush(stdout);
  return whole;
}

// The highest rate found whole: from `from` upwards, doubling, while whole, or downwards by a
// quarter at a time until whole; then the gap to the first broken rate is halved `steps` times.
long HighestWholeRate(const Transmission& t, long from, int steps) {
  long whole = 0, broken = 0;
  if (ArrivesWhole(t, from)) {
    whole = from;
    while (broken == 0 && whole < kHighestRate) {
      const long rate = std::min(whole * 2, kHighestRate);
      if (ArrivesWhole(t, rate))
        whole = rate;
      else
        broken = rate;
    }
  } else {
    broken = from;
    while (whole == 0 && broken > kLowestRate / 4) {
      const long rate = broken * 3 / 4;
      if (ArrivesWhole(t, rate))
        whole = rate;
      else
        broken = rate;
    }
  }
  for (int step = 0; step < steps && whole > 0 && broken > whole; ++step) {
    const long middle = (whole + broken) / 2;
    if (ArrivesWhole(t, middle))
      whole = middle;
    else
      broken = middle;
  }
  return whole;
}

std::string RateText(long rate) {
  if (rate == 0) return "none whole";
  return std::to_string(rate) + " bit/s" + (rate >= kHighestRate ? " (the tool's ceiling)" : "");
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  std::printf("The bench logger's highest whole rate through a pseudo-terminal\n");
  const Transmission small = MakeTransmission(100 * 1000);
  const long small_rate = HighestWholeRate(small, kLowestRate, 3);
  const Transmission large = MakeTransmission(1000 * 1000);
  const long large_rate = HighestWholeRate(large, small_rate > 0 ? small_rate : kLowestRate, 1);
  std::printf("TABLE\tbench logger, highest whole rate, 100 KB\t%s\t-\n",
              RateText(small_rate).c_str());
  std::printf("TABLE\tbench logger, highest whole rate, 1 MB\t%s\t-\n",
              RateText(large_rate).c_str());
  return small_rate > 0 && large_rate > 0 ? 0 : 1;
}
