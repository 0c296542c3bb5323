// The peak memory of one conversion of surveys of 1, 16 and 150 MB (MB = 2^20 bytes) in four
// shapes, each in a child process of its own, so that the kernel's high-water mark of the
// child's resident set (ru_maxrss from wait4) is the conversion's alone:
//   small readings  rows of 100 readings like a logger's, far beyond the grid's 16384 cells,
//                   so the whole survey goes into the token table and the conversion ends with 9;
//   padded readings 127 x 127 readings padded with letters to fill the size: it converts;
//   blank lines     nothing but empty lines, one empty reading each: it ends with 9;
//   one reading     a single reading as long as the survey: a grid of one cell.
// The goal is at most 3 times the survey plus 8 MB. After the benchmarks one TABLE row per
// shape and size is printed (TABLE, row name, measured value, goal, separated by tabs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "grid/convert.h"
#include "ground/errors.h"

namespace halfcell {
namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr int kNoFailure = 0;
constexpr int kChildBroke = 255;

class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/halfcell-bench-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void PutRepeated(std::FILE* file, char c, std::size_t count) {
  const std::string run(std::min<std::size_t>(count, 64 * 1024), c);
  for (; count > run.size(); count -= run.size()) std::fwrite(run.data(), 1, run.size(), file);
  std::fwrite(run.data(), 1, count, file);
}

enum Shape : long { kSmallReadings, kPaddedReadings, kBlankLines, kOneReading };
const char* const kShapeNames[] = {"small readings", "padded readings", "blank lines",
                                   "one reading"};

// The survey of `shape` with about `bytes`, written as it is made, so that the parent stays
// small and the child starts small.
void WriteSurvey(const std::string& name, Shape shape, std::size_t bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::size_t written = 0;
  char line[16];
  switch (shape) {
    case kSmallReadings:
      for (long y = 1; written < bytes; ++y) {
        for (long x = 1; x <= 100; ++x) {
          int length = (x * y) % 17 == 0 ? std::snprintf(line, sizeof line, "-57296\r\n")
                                         : std::snprintf(line, sizeof line, "%ld\r\n",
                                                         -200 - (x * 7 + y * 13) % 300);
          std::fwrite(line, 1, static_cast<std::size_t>(length), file);
          written += static_cast<std::size_t>(length);
        }
        std::fputs("-57328\r\n", file);
        written += 8;
      }
      break;
    case kPaddedReadings: {
      constexpr int kSide = 127;
      const std::size_t reading = bytes / (kSide * (kSide + 1));
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          std::fprintf(file, "%d", -200 - (x + y) % 300);
          PutRepeated(file, static_cast<char>('a' + x % 26), reading - 6);
          std::fputs("\r\n", file);
        }
        std::fputs("-57328\r\n", file);
      }
      break;
    }
    case kBlankLines:
      for (; written < bytes; written += 2) std::fputs("\r\n", file);
      break;
    case kOneReading:
      std::fputs("-250", file);
      PutRepeated(file, 'a', bytes - 30);
      std::fputs("\r\n-57328\r\n", file);
      break;
  }
  std::fputs("-57312\r\n", file);
  std::fclose(file);
}

struct Measurement {
  double survey_mb;
  double peak_mb;
  int ended_with;  // the ErrorNumber, or 0
};

Measurement MeasureConversion(const std::string& directory, Shape shape, std::size_t bytes) {
  const std::string survey = directory + "/s";
  WriteSurvey(survey + ".raw", shape, bytes);
  const double survey_mb = static_cast<double>(std::filesystem::file_size(survey + ".raw")) / kMB;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    int ended_with = kNoFailure;
    try {
      ConvertSurveyFile(survey, nullptr);
    } catch (const Failure& failure) {
      ended_with = failure.number;
    } catch (...) {
      ended_with = kChildBroke;
    }
    _exit(ended_with);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) std::abort();
  const int ended_with = WIFEXITED(status) ? WEXITSTATUS(status) : kChildBroke;
  return {survey_mb, static_cast<double>(usage.ru_maxrss) * 1024.0 / kMB, ended_with};
}

std::map<std::pair<long, long>, Measurement> measured;

void PeakMemoryOfConversion(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const long megabytes = state.range(1);
  TempDirectory directory;
  Measurement m{};
  for (auto _ : state) {
    m = MeasureConversion(directory.Path(), shape,
                          static_cast<std::size_t>(megabytes) * 1024 * 1024);
  }
  measured[{shape, megabytes}] = m;
  state.SetLabel(kShapeNames[shape]);
  state.counters["survey_MB"] = m.survey_mb;
  state.counters["peak_MB"] = m.peak_mb;
  state.counters["peak_per_survey"] = m.peak_mb / m.survey_mb;
  state.counters["error"] = m.ended_with;
}

BENCHMARK(PeakMemoryOfConversion)
    ->ArgsProduct({{kSmallReadings, kPaddedReadings, kBlankLines, kOneReading}, {1, 16, 150}})
    ->ArgNames({"shape", "MB"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halfcell

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  int status = 0;
  for (const auto& [key, m] : halfcell::measured) {
    const double limit = 3 * m.survey_mb + 8;
    std::printf("TABLE\tpeak memory, %s, %ld MB survey\t%.1f MB\t<= %.1f MB (3x + 8 MB)\n",
                halfcell::kShapeNames[key.first], key.second, m.peak_mb, limit);
    if (m.ended_with == halfcell::kChildBroke) status = 1;
  }
  return status;
}
