// One survey line far longer than anything the value rule reads: the digits of a number beyond
// single precision ("-2555...5"), which every conversion ends with error 6. The real program
// runs on it in a directory of its own under /tmp:
//   peak memory   `halfcell convert` (option 2's backup and conversion) and `halfcell split` of
//                 a 256 MiB line, the peak resident set as /usr/bin/time reports it (%M);
//   time          a 1 GiB line: `convert --no-backup` against `cat FILE > /dev/null`, `convert`
//                 (whose backup copies the line and syncs it) against `cat FILE > copy`, and
//                 `split` of a capture holding it (which copies it into File_1.raw, removed
//                 unsynced when the conversion fails) against `cat CAPTURE > copy`; each pair run
//                 in turn, three times, the fastest of each counting, which a busy machine disturbs
//                 least.
// After the benchmarks one TABLE row per measurement is printed.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr const char* kGnuTime = "/usr/bin/time";
constexpr int kRuns = 3;

class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/halfcell-long-line-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDirectory() { fs::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// `head`, then "-2" and fives up to `bytes` characters, a line end and a survey's last tokens,
// then `tail`.
void WriteLongLine(const std::string& name, std::size_t bytes, const std::string& head,
                   const std::string& tail) {
  std::ofstream out(name, std::ios::binary);
  out << head << "-2";
  const std::string block(4 * kMiB, '5');
  for (std::size_t left = bytes - 2; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << "\r\n-57328\r\n-57312\r\n" << tail;
  if (!out) std::abort();
}

// Runs `argv` in `directory` with standard output to `output` (or inherited): its exit status,
// and how long it took.
int Run(const std::string& directory, const std::vector<std::string>& argv, double& seconds,
        const char* output = "/dev/null") {
  std::fflush(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    if (std::freopen(output, "w", stdout) == nullptr) _exit(127);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) std::abort();
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The peak resident memory of halfcell with `arguments`, in MB, as GNU time tells it; the
// program must end with status 1 (error 6).
double PeakMegabytes(const std::string& directory, const std::vector<std::string>& arguments) {
  const std::string report = directory + "/time.txt";
  std::vector<std::string> argv = {kGnuTime, "-f", "%M", "-o", report, HALFCELL_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  double seconds = 0;
  if (Run(directory, argv, seconds) != 1) std::abort();
  // The last line: a status other than 0 is told on a line before it.
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  const double kilobytes = std::strtod(last.c_str(), nullptr);
  if (kilobytes <= 0) std::abort();
  return kilobytes / 1024;
}

struct Row {
  std::string name;
  std::string value;
  std::string goal;
};
std::vector<Row> rows;

std::string Formatted(const char* format, double a, double b = 0, double c = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

void PeakMemoryOfA256MiBLine(benchmark::State& state) {
  TempDirectory directory;
  WriteLongLine(directory.Path() + "/long.raw", 256 * kMiB, "", "");
  WriteLongLine(directory.Path() + "/10_11_12.tmp", 256 * kMiB, "ZZZ\r\n", "\x1a");
  double convert = 0, split = 0;
  for (auto _ : state) {
    convert = PeakMegabytes(directory.Path(), {"convert", "long"});
    split = PeakMegabytes(directory.Path(), {"split", "10_11_12.tmp"});
  }
  state.counters["convert_MB"] = convert;
  state.counters["split_MB"] = split;
  rows.push_back({"peak memory, 256 MiB line, convert (backup and conversion, error 6)",
                  Formatted("%.1f MB", convert), "<= 64 MB"});
  rows.push_back({"peak memory, 256 MiB line, split (copy and conversion, error 6)",
                  Formatted("%.1f MB", split), "<= 64 MB"});
}

// The fastest of kRuns of each, the two run in turn.
void Interleaved(const std::string& directory, const std::vector<std::string>& ours,
                 const std::vector<std::string>& floor, const char* floor_output, double& ours_s,
                 double& floor_s) {
  ours_s = floor_s = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    double seconds = 0;
    if (Run(directory, floor, seconds, floor_output) != 0) std::abort();
    floor_s = std::min(floor_s, seconds);
    if (Run(directory, ours, seconds) != 1) std::abort();
    ours_s = std::min(ours_s, seconds);
  }
}

void TimeOfA1GiBLine(benchmark::State& state) {
  TempDirectory directory;
  const std::string& d = directory.Path();
  WriteLongLine(d + "/long.raw", 1024 * kMiB, "", "");
  WriteLongLine(d + "/10_11_12.tmp", 1024 * kMiB, "ZZZ\r\n", "\x1a");
  const std::string copy = d + "/copy";
  double convert = 0, cat = 0, backup = 0, cat_copy = 0, split = 0, cat_capture = 0;
  for (auto _ : state) {
    Interleaved(d, {HALFCELL_BINARY, "convert", "--no-backup", "long"}, {"/bin/cat", "long.raw"},
                "/dev/null", convert, cat);
    Interleaved(d, {HALFCELL_BINARY, "convert", "long"}, {"/bin/cat", "long.raw"}, copy.c_str(),
                backup, cat_copy);
    Interleaved(d, {HALFCELL_BINARY, "split", "10_11_12.tmp"}, {"/bin/cat", "10_11_12.tmp"},
                copy.c_str(), split, cat_capture);
  }
  state.counters["convert_s"] = convert;
  state.counters["cat_s"] = cat;
  rows.push_back({"1 GiB line, convert --no-backup vs cat FILE > /dev/null (time)",
                  Formatted("%.2fx (%.0f vs %.0f ms)", convert / cat, convert * 1e3, cat * 1e3),
                  "<= 1.3x"});
  rows.push_back(
      {"1 GiB line, convert (its backup synced) vs cat FILE > copy (time)",
       Formatted("%.2fx (%.0f vs %.0f ms)", backup / cat_copy, backup * 1e3, cat_copy * 1e3), "-"});
  rows.push_back(
      {"1 GiB line, split (copied into File_1.raw) vs cat CAPTURE > copy (time)",
       Formatted("%.2fx (%.0f vs %.0f ms)", split / cat_capture, split * 1e3, cat_capture * 1e3),
       "-"});
}

BENCHMARK(PeakMemoryOfA256MiBLine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TimeOfA1GiBLine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (access(kGnuTime, X_OK) != 0) {
    std::fprintf(stderr, "long_line_bench: needs %s (the time package)\n", kGnuTime);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  for (const Row& row : rows) {
    std::printf("TABLE\t%s\t%s\t%s\n", row.name.c_str(), row.value.c_str(), row.goal.c_str());
  }
  return 0;
}
