// One conversion of a survey set against its floor: writing the same bytes (work file, grid
// file, XYZ file) in plain 512-byte block writes. Sizes from 1024 to 16384 cells show the
// cost per cell staying flat.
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
#include <vector>

#include "grid/convert.h"
#include "platform/files.h"

namespace halfcell {


namespace {

// Both runs work on real files in a fresh directory, so the floor holds the same system
// calls a conversion cannot avoid.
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

std::string Survey(int side) {
  std::string survey;
  for (int y = 1; y <= side; ++y) {
    for (int x = 1; x <= side; ++x) {
      survey += (x * y) % 17 == 0 ? "-57296" : std::to_string(-200 - (x * 7 + y * 13) % 300);
      survey += "\r\n";
    }
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

void ConvertSurveyOfCells(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  TempDirectory directory;
  std::ofstream("s.raw", std::ios::binary) << Survey(side);
  for (auto _ : state) ConvertSurvey("s");
  state.counters["cells"] = side * side;
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(side * side),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same output bytes (grid file, XYZ file and the work file, here the same size as the
// survey), already composed, written in the 512-byte blocks that every output file of the
// program is buffered in.
constexpr std::size_t kBlock = 512;

void WriteSameBytesBuffered(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  TempDirectory directory;
  std::ofstream("s.raw", std::ios::binary) << Survey(side);
  ConvertSurvey("s");
  std::vector<std::string> outputs = {Slurp("s.grd"), Slurp("s.dat"), Slurp("s.raw")};
  for (auto _ : state) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      int out = open(("out" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const std::string& bytes = outputs[i];
      for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        if (write(out, bytes.data() + at, std::min(kBlock, bytes.size() - at)) < 0) std::abort();
      }
      close(out);
    }
  }
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(side * side),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(ConvertSurveyOfCells)->Arg(32)->Arg(64)->Arg(90)->Arg(127)->ArgName("side");
BENCHMARK(WriteSameBytesBuffered)->Arg(32)->Arg(64)->Arg(90)->Arg(127)->ArgName("side");

}  // namespace
}  // namespace halfcell
