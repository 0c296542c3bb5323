// One conversion set against its floors: writing the same bytes (work file, grid file, XYZ
// file) in plain 512-byte block writes, the buffering every output file of the program has,
// and in one write per file. Sizes from 1024 to 16384 cells show the cost per cell staying
// flat. After the benchmarks the two ratios of the largest grid are printed as TABLE rows
// (TABLE, row name, measured value, goal or "-", separated by tabs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "grid/convert.h"
#include "textrec/number_text.h"

namespace halfcell {
namespace {

// Every run works on real files in a fresh directory, so the floors make the same system
// calls that a conversion cannot avoid.
class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/halfcell-bench-XXXXXX";
    path_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDirectory() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(path_);
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};

std::string Slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Reading(int x, int y) {
  return (x * y) % 17 == 0 ? "-57296" : std::to_string(-200 - (x * 7 + y * 13) % 300);
}

std::string Survey(int side) {
  std::string survey;
  for (int y = 1; y <= side; ++y) {
    for (int x = 1; x <= side; ++x) survey += Reading(x, y) + "\r\n";
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

// The work file of Survey(side), which the conversion deletes once it has read it back.
std::string WorkFile(int side) {
  float minimum = 10000, maximum = -10000;
  std::string values;
  for (int y = 1; y <= side; ++y) {
    for (int x = 1; x <= side; ++x) {
      std::string reading = Reading(x, y);
      if (reading == "-57296") {
        values += "1.70141e+038\r\n";
        continue;
      }
      values += reading + "\r\n";
      minimum = std::min(minimum, std::stof(reading));
      maximum = std::max(maximum, std::stof(reading));
    }
  }
  const float n = static_cast<float>(side);
  return NumberText(n) + " \r\n" + NumberText(n) + " \r\n0" + NumberText(n - 1) + " \r\n0" +
         NumberText(n - 1) + " \r\n" + NumberText(minimum) + " " + NumberText(maximum) + " \r\n" +
         values;
}

void CountPerCell(benchmark::State& state, int side) {
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(side * side),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ConvertSurveyOfCells(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  TempDirectory directory;
  std::ofstream("s.raw", std::ios::binary) << Survey(side);
  for (auto _ : state) ConvertSurveyFile("s", nullptr);
  CountPerCell(state, side);
}

// The output bytes of one conversion (the work file, the grid file, the XYZ file), already
// composed.
std::vector<std::string> OutputsOf(int side) {
  std::ofstream("s.raw", std::ios::binary) << Survey(side);
  ConvertSurveyFile("s", nullptr);
  return {WorkFile(side), Slurp("s.grd"), Slurp("s.dat")};
}

void WriteOutputs(const std::vector<std::string>& outputs, std::size_t block) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    int out = open(("out" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string& bytes = outputs[i];
    for (std::size_t at = 0; at < bytes.size(); at += block) {
      if (write(out, bytes.data() + at, std::min(block, bytes.size() - at)) < 0) std::abort();
    }
    close(out);
  }
}

constexpr std::size_t kBlock = 512;

void WriteSameBytesIn512ByteBlocks(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  TempDirectory directory;
  std::vector<std::string> outputs = OutputsOf(side);
  for (auto _ : state) WriteOutputs(outputs, kBlock);
  CountPerCell(state, side);
}

void WriteSameBytesIn64KiBBlocks(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  TempDirectory directory;
  std::vector<std::string> outputs = OutputsOf(side);
  for (auto _ : state) WriteOutputs(outputs, 64 * 1024);
  CountPerCell(state, side);
}

void WriteSameBytesInOneCall(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  TempDirectory directory;
  std::vector<std::string> outputs = OutputsOf(side);
  for (auto _ : state) WriteOutputs(outputs, SIZE_MAX);
  CountPerCell(state, side);
}

// The ratios take the fastest of several repetitions of each, which a busy machine disturbs
// least.
constexpr int kRepetitions = 5;
BENCHMARK(ConvertSurveyOfCells)
    ->Arg(32)
    ->Arg(64)
    ->Arg(90)
    ->Arg(127)
    ->ArgName("side")
    ->Repetitions(kRepetitions);
BENCHMARK(WriteSameBytesIn512ByteBlocks)
    ->Arg(32)
    ->Arg(64)
    ->Arg(90)
    ->Arg(127)
    ->ArgName("side")
    ->Repetitions(kRepetitions);
BENCHMARK(WriteSameBytesIn64KiBBlocks)->Arg(127)->ArgName("side")->Repetitions(kRepetitions);
BENCHMARK(WriteSameBytesInOneCall)->Arg(127)->ArgName("side")->Repetitions(kRepetitions);

// Shows the runs as usual (without colours, so that the TABLE lines start their lines) and
// keeps the fastest time per iteration of each benchmark, by name and arguments.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  KeepingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const double time = run.GetAdjustedRealTime();
      auto kept = fastest.find(name);
      if (kept == fastest.end() || time < kept->second) fastest[name] = time;
    }
  }
  std::map<std::string, double> fastest;
};

// The write calls of the process so far, from the kernel's count.
long WriteCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// The write calls of one conversion of `side` x `side` cells, and the 64 KiB blocks its three
// outputs fill (the last block of each counted whole).
std::pair<long, long> WriteCallsOfConversion(int side) {
  TempDirectory directory;
  std::ofstream("s.raw", std::ios::binary) << Survey(side);
  const long before = WriteCalls();
  ConvertSurveyFile("s", nullptr);
  const long calls = WriteCalls() - before;
  long blocks = 0;
  for (std::size_t size : {WorkFile(side).size(), Slurp("s.grd").size(), Slurp("s.dat").size()}) {
    blocks += static_cast<long>((size + 65535) / 65536);
  }
  return {calls, blocks};
}

}  // namespace
}  // namespace halfcell

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  halfcell::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  const auto& t = reporter.fastest;
  auto ratio = [&](const std::string& over, const std::string& under) {
    auto a = t.find(over), b = t.find(under);
    return a != t.end() && b != t.end() && b->second > 0 ? a->second / b->second : -1.0;
  };
  const double blocks =
      ratio("ConvertSurveyOfCells/side:127", "WriteSameBytesIn512ByteBlocks/side:127");
  const double one_call =
      ratio("ConvertSurveyOfCells/side:127", "WriteSameBytesInOneCall/side:127");
  if (blocks > 0) {
    std::printf("TABLE\t16384-cell conversion vs 512-byte block writes\t%.2fx\t<= 1.5x\n", blocks);
  }
  const double large_blocks =
      ratio("ConvertSurveyOfCells/side:127", "WriteSameBytesIn64KiBBlocks/side:127");
  if (large_blocks > 0) {
    std::printf("TABLE\t16384-cell conversion vs 64 KiB block writes\t%.2fx\t-\n", large_blocks);
  }
  const auto [calls, output_blocks] = halfcell::WriteCallsOfConversion(127);
  std::printf(
      "TABLE\twrite calls of a 16384-cell conversion\t%ld\t%ld (its outputs in 64 KiB blocks)\n",
      calls, output_blocks);
  if (one_call > 0) {
    std::printf("TABLE\t16384-cell conversion vs one write per file\t%.2fx\t-\n", one_call);
  }
  return 0;
}
