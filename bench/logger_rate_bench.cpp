// Receptions from the bench logger through a pseudo-terminal, each of them captured, split and
// converted by the real program, and whole only if the survey files hold exactly the fields
// sent. The program runs on a pseudo-terminal of its own, as in a terminal window.
//
// A transmission of 1 MB is sent at every rate from 460800 bit/s to the tool's ceiling of
// 4,000,000, five receptions at once per rate, each with its own logger and program, so that
// they also meet each other's load; the slow rates, where 1 MB would take minutes, send
// 100 KB the same way. Then the CPU time of one capture of 1 MB at 4,000,000 bit/s (sent with
// no end character, until the logger has seen every byte taken, so that the split does not
// count) is set against that of cat reading the same transmission from the same kind of pty
// into a file beside it, until the same moment. One TABLE row per rate, and one for the CPU.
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

// A child process with its standard output read by us: the bench logger. With `stop_after`,
// it sends that many data bytes and no end character, and holds the line open until it is
// stopped (its standard input is a pipe kept open for that).
struct Logger {
  pid_t pid = -1;
  int out = -1;
  int in = -1;
  std::string pending;

  Logger(const std::string& file, long rate, std::size_t stop_after = 0) {
    int pipe_fds[2];
    int input_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0 || pipe2(input_fds, O_CLOEXEC) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      dup2(input_fds[0], STDIN_FILENO);
      const std::string rate_text = std::to_string(rate);
      const std::string stop_text = std::to_string(stop_after);
      if (stop_after > 0) {
        execl(HALFCELL_BENCH_LOGGER, HALFCELL_BENCH_LOGGER, "--rate", rate_text.c_str(),
              "--stop-after", stop_text.c_str(), file.c_str(), static_cast<char*>(nullptr));
      } else {
        execl(HALFCELL_BENCH_LOGGER, HALFCELL_BENCH_LOGGER, "--rate", rate_text.c_str(),
              file.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(pipe_fds[1]);
    close(input_fds[0]);
    out = pipe_fds[0];
    in = input_fds[1];
    // Read between drains of the program's screen, which must never wait for the logger.
    fcntl(out, F_SETFL, O_NONBLOCK);
  }
  ~Logger() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);
    close(in);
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

// CPU seconds that process `pid` has used so far: the run time of each of its threads, in
// nanoseconds, from /proc.
double CpuSeconds(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  double nanoseconds = 0;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double run = 0;
    if (schedstat >> run) nanoseconds += run;
  }
  return error ? -1 : nanoseconds / 1e9;
}

// A new directory of that name under the temporary one, holding the transmission to send.
fs::path DirectoryWith(const std::string& name, const Transmission& t) {
  const fs::path directory = fs::temp_directory_path() / (name + std::to_string(getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::ofstream(directory / "transmission.log", std::ios::binary) << t.bytes;
  return directory;
}

// Time enough for `t` at `rate`, twice over, and 10 s more.
Clock::time_point LineDeadline(const Transmission& t, long rate) {
  return Clock::now() + std::chrono::seconds(10) +
         std::chrono::milliseconds(t.bytes.size() * 10 * 2000 / rate);
}

// Menu option 1 on port 1: true once the program has been asked to receive.
bool ReceiveOnPortOne(Program& program) {
  if (!WaitFor(program, nullptr, Clock::now() + std::chrono::seconds(10),
               [&] { return program.Shows("Quit to DOS"); })) {
    return false;
  }
  program.Type("1");
  WaitFor(program, nullptr, Clock::now() + std::chrono::seconds(10),
          [&] { return program.Shows("Select Communications port"); });
  program.Type("1");
  return true;
}

// One reception at `rate`; true when every survey arrived whole.
bool ArrivesWhole(const Transmission& t, long rate) {
  const fs::path directory = DirectoryWith("halfcell-rate-", t);
  bool whole = false;
  const char* why = "";
  {
    Logger logger((directory / "transmission.log").string(), rate);
    std::string device = logger.Device();
    Program program(directory, device);
    const auto deadline = LineDeadline(t, rate);
    std::string outcome;
    if (ReceiveOnPortOne(program)) {
      // Ends when the program has finished (whole or not) or shows that it restarts.
      WaitFor(program, &logger, deadline, [&] {
        const std::string line = logger.Line();
        if (!line.empty()) outcome = line;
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

// The program's CPU seconds for capturing `t` at `rate`, from the moment it waits for the
// logger, or -1 when the capture did not take it all. The logger sends the data with no end
// character, so that the split and the conversions that follow the end do not count; it says "sent"
// once the receiver has taken everything, and the capture file must by then hold it all.
double CaptureCpu(const Transmission& t, long rate) {
  const fs::path directory = DirectoryWith("halfcell-capture-", t);
  double seconds = -1;
  {
    Logger logger((directory / "transmission.log").string(), rate, t.bytes.size());
    std::string device = logger.Device();
    Program program(directory, device);
    const auto deadline = LineDeadline(t, rate);
    if (ReceiveOnPortOne(program)) {
      // What the program used to start and open the port is no part of the capture. The
      // logger waits 200 ms after the open before its first byte.
      WaitFor(program, nullptr, Clock::now() + std::chrono::seconds(10),
              [&] { return program.Shows("Press XMIT button"); });
      const double before = CpuSeconds(program.pid);
      bool sent = false;
      WaitFor(program, &logger, deadline, [&] {
        sent = logger.Line().rfind("sent", 0) == 0;
        return sent || program.Ended();
      });
      const double cpu = sent && before >= 0 ? CpuSeconds(program.pid) - before : -1;
      std::uintmax_t captured = 0;
      for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".tmp") captured = entry.file_size();
      }
      // The last block short of 512 bytes is written at the end character.
      if (cpu >= 0 && captured + 512 > t.bytes.size()) seconds = cpu;
    }
  }
  fs::remove_all(directory);
  return seconds;
}

// cat reading a transmission of `t` at `rate` from the bench logger's device into a file until
// the logger has seen it all taken; its CPU seconds, or -1.
double CatCpu(const Transmission& t, long rate) {
  const fs::path directory = DirectoryWith("halfcell-cat-", t);
  double seconds = -1;
  {
    Logger logger((directory / "transmission.log").string(), rate, t.bytes.size());
    std::string device = logger.Device();
    const std::size_t equals = device.find('=');
    if (equals != std::string::npos) device = device.substr(equals + 1);
    const pid_t cat = fork();
    if (cat == 0) {
      // Stored as the capture stores it: in a file on the same disk.
      const int in = open(device.c_str(), O_RDONLY | O_NOCTTY);
      const int out = open((directory / "cat.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      execlp("cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string line;
    const auto deadline = LineDeadline(t, rate);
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

  const double capture = CaptureCpu(large, kHighestRate);
  const bool whole = capture >= 0;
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
