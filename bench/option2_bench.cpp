// Menu option 2 end to end on a survey of 127 x 127 readings: the real program on a
// pseudo-terminal, timed from the Enter after the base name to the end of the run (the backup,
// the work file, the grid file and the XYZ file, and the screen), against its floor: dd with
// 512-byte blocks writing the three files the run leaves (the backup, the grid file and the
// XYZ file), one dd each. Each is run a few times and the fastest counts. One TABLE row.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pty_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 127;
constexpr int kRuns = 5;

std::string Survey() {
  std::string survey;
  for (int y = 1; y <= kSide; ++y) {
    for (int x = 1; x <= kSide; ++x) {
      survey += (x * y) % 17 == 0 ? "-57296" : std::to_string(-200 - (x * 7 + y * 13) % 300);
      survey += "\r\n";
    }
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

// Waits up to `seconds` for `done`, collecting the program's output meanwhile.
template <typename Done>
bool WaitFor(bench::Program& program, double seconds, Done done) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    pollfd fd{program.terminal, POLLIN, 0};
    poll(&fd, 1, 1);
    program.Drain();
    if (done()) return true;
  }
  return false;
}

// One run of option 2 on s.raw in `directory`: seconds from the Enter to the end, or -1.
double OptionTwo(const fs::path& directory) {
  for (const char* name : {"s.$$$", "s.grd", "s.dat"}) fs::remove(directory / name);
  bench::Program program(directory, "");
  if (!WaitFor(program, 10, [&] { return program.Shows("Quit to DOS"); })) return -1;
  program.Type("2");
  if (!WaitFor(program, 10, [&] { return program.Shows("file to convert"); })) return -1;
  program.Type("s");
  if (!WaitFor(program, 10, [&] { return program.Shows("convert without extension ? s"); })) {
    return -1;
  }
  const auto start = Clock::now();
  program.Type("\r");
  if (!WaitFor(program, 30, [&] { return program.Ended(); })) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return program.status == 0 && fs::exists(directory / "s.grd") ? seconds : -1;
}

// The floor: one dd per file the run leaves, 512-byte blocks.
double DdFloor(const fs::path& directory) {
  const auto start = Clock::now();
  for (const char* name : {"s.$$$", "s.grd", "s.dat"}) {
    const std::string in = "if=" + (directory / name).string();
    const std::string out = "of=" + (directory / ("dd_" + std::string(name))).string();
    const pid_t dd = fork();
    if (dd == 0) {
      execlp("dd", "dd", in.c_str(), out.c_str(), "bs=512", "status=none",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (dd < 0 || waitpid(dd, &status, 0) != dd || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return -1;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/halfcell-option2-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path directory = pattern;
  std::ofstream(directory / "s.raw", std::ios::binary) << Survey();
  double program = 1e30, floor = 1e30;
  bool failed = false;
  for (int run = 0; run < kRuns; ++run) {
    const double p = OptionTwo(directory);
    const double f = p > 0 ? DdFloor(directory) : -1;
    if (p < 0 || f < 0) {
      failed = true;
      break;
    }
    program = std::min(program, p);
    floor = std::min(floor, f);
  }
  fs::remove_all(directory);
  if (failed) {
    std::printf("option 2 on a 127 x 127 survey did not run to its end\n");
    return 1;
  }
  std::printf("option 2, 127 x 127 survey: %.1f ms from Enter to the end; 3 x dd bs=512: %.1f ms\n",
              program * 1000, floor * 1000);
  std::printf(
      "TABLE\t127x127 conversion end to end (option 2 on a pty) vs dd bs=512 of its three "
      "files\t%.2fx\t<= 1.0x\n",
      program / floor);
  return 0;
}
