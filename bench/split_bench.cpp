// Splitting and converting a capture of 10, 100 and 1000 surveys on the real file service, in
// an empty directory and in one that already holds 10,000 other files. Every survey file and
// output is new, so each one needs the case-blind look-up for a name of another case; the time
// per survey must not grow with the number of surveys (the look-up costs O(1) per file, and
// the one pass over the directory that each run makes is shared by all its surveys).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "grid/records.h"
#include "ground/failure.h"
#include "survey/convert_survey.h"
#include "survey/split_capture.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCaptureName = "10_16_00.tmp";
constexpr int kOtherFiles = 10000;

// A small field survey: four rows of five readings, one of them missing.
std::string Survey(int number) {
  std::string survey;
  for (int y = 1; y <= 4; ++y) {
    for (int x = 1; x <= 5; ++x) {
      survey += x == y ? "-57296" : std::to_string(-200 - (number + x * 7 + y * 13) % 300);
      survey += "\r\n";
    }
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

std::string Capture(int surveys) {
  std::string capture = "ZZZ\r\n";
  for (int i = 1; i <= surveys; ++i) capture += Survey(i);
  return capture + "\x1a";
}

// One directory per case for the whole run; the 10,000 other files are made once.
class BenchDirectory {
 public:
  explicit BenchDirectory(bool crowded, const char* where = "/tmp") {
    std::string pattern = std::string(where) + "/halfcell-split-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    if (crowded) {
      for (int i = 0; i < kOtherFiles; ++i) {
        std::ofstream(path_ / ("other_" + std::to_string(i) + ".txt"));
      }
    }
  }
  ~BenchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// tmpfs: /dev/shm where the machine has it.
BenchDirectory& MemoryDirectory() {
  static BenchDirectory memory(false, fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  return memory;
}

BenchDirectory& DirectoryFor(bool crowded) {
  static BenchDirectory empty(false);
  static BenchDirectory full(true);
  return crowded ? full : empty;
}

// The floor of a split: the same bytes each survey's files hold, each written to a hidden
// file, the three synced together (writeback started for all before the first sync, as the
// split does) and renamed to their names, the directory synced once per survey, and a work file
// of the grid's size written, read back and removed. It runs right after each split, on the
// files that split made, so that both meet the disk in the same state: a busy disk's syncs
// would otherwise move one and not the other.
std::map<std::pair<bool, int>, double> floor_per_survey;

void WriteSurveyFiles(const std::map<std::string, std::string>& survey) {
  std::vector<std::pair<int, std::string>> open_files;
  for (const auto& [name, bytes] : survey) {
    const std::string hidden = "." + name + ".floor";
    const int fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    open_files.emplace_back(fd, hidden);
  }
  for (const auto& [fd, hidden] : open_files) {
    if (fsync(fd) != 0 || close(fd) != 0) std::abort();
  }
  auto name = survey.begin();
  for (const auto& [fd, hidden] : open_files) {
    if (rename(hidden.c_str(), (name++)->first.c_str()) != 0) std::abort();
  }
}

using SurveyFiles = std::vector<std::map<std::string, std::string>>;

// The files a split of `surveys` surveys has just made.
SurveyFiles FilesOfTheSplit(int surveys) {
  SurveyFiles files(static_cast<std::size_t>(surveys));
  for (int i = 1; i <= surveys; ++i) {
    for (const char* extension : {".raw", ".grd", ".dat"}) {
      const std::string name = "File_" + std::to_string(i) + extension;
      std::ifstream source(name, std::ios::binary);
      if (!source) std::abort();
      files[static_cast<std::size_t>(i - 1)][name] =
          std::string((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// Seconds for one run of the floor over `files`.
double Floor(const SurveyFiles& files) {
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& survey = files[i];
    WriteSurveyFiles(survey);
    const std::string& grid = survey.at("File_" + std::to_string(i + 1) + ".grd");
    const int work = open(".floor.work", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string back(grid.size(), '\0');
    if (work < 0 || write(work, grid.data(), grid.size()) != static_cast<ssize_t>(grid.size()) ||
        pread(work, back.data(), back.size(), 0) != static_cast<ssize_t>(back.size()) ||
        close(work) != 0 || unlink(".floor.work") != 0 || fsync(directory) != 0)
      std::abort();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(directory);
  return seconds;
}

// Seconds per survey of the last run of each case, for the table.
std::map<std::pair<bool, int>, double> seconds_per_survey;

void SplitAndConvert(benchmark::State& state) {
  const int surveys = static_cast<int>(state.range(0));
  const bool crowded = state.range(1) != 0;
  const fs::path previous = fs::current_path();
  fs::current_path(DirectoryFor(crowded).path());
  const std::string capture = Capture(surveys);
  Conversion().ConvertOnlyFlag = 0;
  double total = 0;
  double floor_total = 0;
  SurveyFiles files;
  for (auto _ : state) {
    // Each run starts where a real one would: no survey files or outputs of this capture yet.
    for (int i = 1; i <= surveys; ++i) {
      const std::string base = "File_" + std::to_string(i);
      for (const char* extension : {".raw", ".grd", ".dat"}) unlink((base + extension).c_str());
    }
    std::ofstream(kCaptureName, std::ios::binary) << capture;
    const auto start = std::chrono::steady_clock::now();
    try {
      SplitCapture(kCaptureName);
    } catch (const ProgramExit&) {
    } catch (const Failure& failure) {
      std::fprintf(stderr, "split failed with %d in %s\n", failure.number, failure.where);
      std::abort();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (files.empty()) files = FilesOfTheSplit(surveys);
    floor_total += Floor(files);
  }
  seconds_per_survey[{crowded, surveys}] =
      total / static_cast<double>(state.iterations()) / surveys;
  floor_per_survey[{crowded, surveys}] =
      floor_total / static_cast<double>(state.iterations()) / surveys;
  state.counters["floor_us_per_survey"] = floor_per_survey[{crowded, surveys}] * 1e6;
  state.counters["us_per_survey"] = seconds_per_survey[{crowded, surveys}] * 1e6;
  fs::current_path(previous);
}

// The floor of a split where syncs cost nothing (tmpfs): a program that reads the capture and
// writes the same three files per survey, each through a hidden name and a rename.
double MemoryFloor(const std::string& capture_name, const SurveyFiles& files) {
  const auto start = std::chrono::steady_clock::now();
  std::ifstream capture(capture_name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(capture)),
                          std::istreambuf_iterator<char>());
  if (bytes.empty()) std::abort();
  for (const auto& survey : files) {
    for (const auto& [name, content] : survey) {
      const std::string hidden = "." + name + ".floor";
      const int fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 ||
          write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
          close(fd) != 0 || rename(hidden.c_str(), name.c_str()) != 0)
        std::abort();
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kMemorySurveys = 1000;
std::vector<double> memory_split, memory_floor;

// Split and convert of 1000 surveys on tmpfs, each run followed by its floor on the files it
// made (removed first, as the split's were); the row takes the medians.
void SplitOnTmpfs(benchmark::State& state) {
  const fs::path previous = fs::current_path();
  fs::current_path(MemoryDirectory().path());
  const std::string capture = Capture(kMemorySurveys);
  Conversion().ConvertOnlyFlag = 0;
  SurveyFiles files;
  auto clear = [] {
    for (int i = 1; i <= kMemorySurveys; ++i) {
      const std::string base = "File_" + std::to_string(i);
      for (const char* extension : {".raw", ".grd", ".dat"}) unlink((base + extension).c_str());
    }
  };
  for (auto _ : state) {
    clear();
    std::ofstream(kCaptureName, std::ios::binary) << capture;
    const auto start = std::chrono::steady_clock::now();
    try {
      SplitCapture(kCaptureName);
    } catch (const ProgramExit&) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    memory_split.push_back(seconds);
    if (files.empty()) files = FilesOfTheSplit(kMemorySurveys);
    clear();
    std::ofstream(kCaptureName, std::ios::binary) << capture;
    memory_floor.push_back(MemoryFloor(kCaptureName, files));
    unlink(kCaptureName);
  }
  fs::current_path(previous);
}

BENCHMARK(SplitOnTmpfs)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

BENCHMARK(SplitAndConvert)
    ->ArgNames({"surveys", "crowded"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->UseManualTime()
    // A run of 1000 surveys takes a quarter of a second: enough runs to average over.
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halfcell

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!halfcell::memory_split.empty()) {
    const double split = halfcell::Median(halfcell::memory_split);
    const double floor = halfcell::Median(halfcell::memory_floor);
    std::printf(
        "TABLE\tsplit+convert of %d surveys on tmpfs vs its floor (%.1f vs %.1f ms)\t%.2fx\t<= "
        "1.5x\n",
        halfcell::kMemorySurveys, split * 1e3, floor * 1e3, split / floor);
  }
  using halfcell::seconds_per_survey;
  for (bool crowded : {false, true}) {
    const char* where = crowded ? "10,000 other files" : "empty directory";
    for (int surveys : {10, 100, 1000}) {
      auto found = seconds_per_survey.find({crowded, surveys});
      if (found == seconds_per_survey.end()) continue;
      std::printf("TABLE\tsplit+convert, us per survey, %d surveys, %s\t%.1f\t-\n", surveys, where,
                  found->second * 1e6);
    }
    for (int surveys : {10, 100, 1000}) {
      auto split = seconds_per_survey.find({crowded, surveys});
      auto floor = halfcell::floor_per_survey.find({crowded, surveys});
      if (split == seconds_per_survey.end() || floor == halfcell::floor_per_survey.end()) continue;
      std::printf("TABLE\tsplit+convert per survey vs its floor, %d surveys, %s\t%.2fx\t<= 1.2x\n",
                  surveys, where, split->second / floor->second);
    }
    auto ten = seconds_per_survey.find({crowded, 10});
    auto thousand = seconds_per_survey.find({crowded, 1000});
    if (ten != seconds_per_survey.end() && thousand != seconds_per_survey.end()) {
      std::printf("TABLE\tsplit+convert, per survey, 1000 vs 10 surveys, %s\t%.2f\t<= 1.3\n", where,
                  thousand->second / ten->second);
    }
  }
  return 0;
}
