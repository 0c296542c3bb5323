// Receptions from the bench logger through a pseudo-terminal, each of them captured, split and
// converted by the real program, and whole only if the survey files hold exactly the fields
// sent. The program runs on a pseudo-terminal of its own, as in a terminal window.
//
// A transmission of 1 MB is sent at every rate from 460800 bit/s to the tool's ceiling of
// 4,000,000, five receptions at once per rate, each with its own logger and program, so that
// they also meet each other's load; the slow rates, where 1 MB would take minutes, send
// 100 KB the same way. Then the CPU time of one capture of 1 MB at 4,000,000 bit/s (until the
// logger has seen every byte taken) is set against that of cat reading the same transmission
// from the same kind of pty, until the same moment. One TABLE row per rate, and one for the CPU.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "pty_program.h"

namespace {

using bench::Program;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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
  // The device it plays the logger on: its first line, waited for up to 5 s ("" if none).
  std::string Device() {
    std::string device;
    const auto start = Clock::now();
    while (device.empty() && Clock::now() - start < std::chrono::seconds(5)) {
      pollfd fd{out, POLLIN, 0};
      poll(&fd, 1, 100);
      device = Line();
    }
    return device;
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

// CPU seconds, user and system, that process `pid` has used so far, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return -1;
  // After the name: the state is field 3; utime and stime are fields 14 and 15.
  std::istringstream fields(line.substr(name_end + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One reception at `rate`; true when every survey arrived whole. With `capture_cpu`, the
// program's CPU time once the logger has seen every byte taken is put there.
bool ArrivesWhole(const Transmission& t, long rate, double* capture_cpu = nullptr) {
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
    std::string device = logger.Device();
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
        // The logger says "sent" once the receiver has taken everything, before the end
        // character: the capture's CPU, without the split and the conversions after it.
        if (capture_cpu != nullptr && *capture_cpu < 0 && line.rfind("sent", 0) == 0) {
          *capture_cpu = CpuSeconds(program.pid);
        }
        return program.Ended() || outcome == "abandoned" || program.Shows("Re transmit") ||
               program.Shows("Re-transmit");
      });
      // A capture that has come whole and is being split gets its time: on a busy disk the
      // syncs of the survey files can take seconds, and the row is about the capture.
      if (!program.Ended() && program.Shows("opening file")) {
        WaitFor(program, nullptr, Clock::now() + std::chrono::seconds(120),
                [&] { return program.Ended(); });
      }
    }
    whole = program.Ended() && program.Shows("file(s) created") && !program.Shows("Re transmit");
    why = program.Shows("buffer overflow") ? " (receive buffer overflow, 69)"
          : program.Shows("Bad character") ? " (bad character)"
          : program.Shows("Device Error")  ? " (device error, 57)"
          : whole                          ? ""
          : outcome == "abandoned"         ? " (the receiver closed the line early)"
                                           : " (no end)";
    if (!whole) {
      for (int r = 1; r <= 25; ++r) {
        if (!program.screen.Row(r).empty())
          std::printf("      %2d| %s\n", r, program.screen.Row(r).c_str());
      }
    }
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

// Receptions of `t` at `rate`, `runs` at once, each in a process of its own; how many were
// whole.
int WholeRuns(const Transmission& t, long rate, int runs) {
  std::vector<pid_t> children;
  for (int run = 0; run < runs; ++run) {
    const pid_t child = fork();
    if (child == 0) _exit(ArrivesWhole(t, rate) ? 0 : 1);
    if (child > 0) children.push_back(child);
  }
  int whole = 0;
  for (pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++whole;
    }
  }
  return whole;
}

// cat reading a transmission of `t` at `rate` from the bench logger's device until the
// logger has seen it all taken; its CPU seconds, or -1.
double CatCpu(const Transmission& t, long rate) {
  const fs::path directory =
      fs::temp_directory_path() / ("halfcell-cat-" + std::to_string(getpid()));
  fs::create_directories(directory);
  const fs::path file = directory / "transmission.log";
  std::ofstream(file, std::ios::binary) << t.bytes;
  double seconds = -1;
  {
    Logger logger(file.string(), rate);
    std::string device = logger.Device();
    const std::size_t equals = device.find('=');
    if (equals != std::string::npos) device = device.substr(equals + 1);
    const pid_t cat = fork();
    if (cat == 0) {
      const int in = open(device.c_str(), O_RDONLY | O_NOCTTY);
      const int out = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      execlp("cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(10) +
                          std::chrono::milliseconds(t.bytes.size() * 10 * 2000 / rate);
    while (line.rfind("sent", 0) != 0 && Clock::now() < deadline) {
      pollfd fd{logger.out, POLLIN, 0};
      poll(&fd, 1, 100);
      line = logger.Line();
    }
    kill(cat, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(cat, &status, 0, &usage) == cat && line.rfind("sent", 0) == 0) {
      seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
  }
  fs::remove_all(directory);
  return seconds;
}

}  // namespace

// With --cpu, only the CPU comparison runs.
int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const bool cpu_only = argc > 1 && std::strcmp(argv[1], "--cpu") == 0;
  // With --rate BITS, only five receptions of 1 MB at that rate.
  if (argc > 2 && std::strcmp(argv[1], "--rate") == 0) {
    const int whole = WholeRuns(MakeTransmission(1000 * 1000), std::atol(argv[2]), 5);
    std::printf("%d of 5 whole\n", whole);
    return whole == 5 ? 0 : 1;
  }
  constexpr int kRuns = 5;
  const Transmission small = MakeTransmission(100 * 1000);
  const Transmission large = MakeTransmission(1000 * 1000);
  struct Rate {
    long rate;
    const Transmission& t;
    const char* size;
  };
  const Rate rates[] = {{115200, small, "100 KB"}, {230400, small, "100 KB"},
                        {460800, large, "1 MB"},   {921600, large, "1 MB"},
                        {1500000, large, "1 MB"},  {2000000, large, "1 MB"},
                        {3000000, large, "1 MB"},  {kHighestRate, large, "1 MB"}};
  std::vector<std::string> rows;
  bool all_whole = true;
  for (const Rate& r : rates) {
    if (cpu_only) break;
    const int whole = WholeRuns(r.t, r.rate, kRuns);
    all_whole = all_whole && whole == kRuns;
    char row[160];
    std::snprintf(row, sizeof row,
                  "TABLE\tbench logger, %s at %ld bit/s, %d at once\t%d of %d whole\t%d of %d\n",
                  r.size, r.rate, kRuns, whole, kRuns, kRuns, kRuns);
    rows.push_back(row);
  }

  double capture = -1;
  const bool whole = ArrivesWhole(large, kHighestRate, &capture);
  const double cat = CatCpu(large, kHighestRate);
  std::printf("CPU for 1 MB at %ld bit/s: capture %.0f ms%s, cat %.0f ms\n", kHighestRate,
              capture * 1000, whole ? "" : " (not whole)", cat * 1000);
  for (const std::string& row : rows) std::fputs(row.c_str(), stdout);
  if (capture > 0 && cat > 0) {
    std::printf(
        "TABLE\tcapture CPU for 1 MB at %ld bit/s vs cat on the same pty\t%.2fx (%.0f vs %.0f "
        "ms)\t<= 2x\n",
        kHighestRate, capture / cat, capture * 1000, cat * 1000);
  }
  return all_whole && whole ? 0 : 1;
}
