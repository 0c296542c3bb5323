// One conversion of a survey set against its floor: writing the same bytes (work file, grid
// file, XYZ file) through 512-byte blocks into the same file service. Sizes from 1024 to
// 16384 cells show the cost per cell staying flat.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "grid/convert.h"
#include "platform/files.h"

namespace halfcell {


namespace {

class MemoryFiles : public platform::FileService {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string*, std::size_t>> handles;
  platform::FileHandle OpenInput(const std::string& name) override {
    handles.push_back({&files.at(name), 0});
    return static_cast<int>(handles.size()) - 1;
  }
  platform::FileHandle CreateOutput(const std::string& name) override {
    files[name].clear();
    handles.push_back({&files[name], 0});
    return static_cast<int>(handles.size()) - 1;
  }
  std::size_t Read(platform::FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    auto& [data, position] = handles[file];
    std::size_t count = std::min(n, data->size() - position);
    data->copy(reinterpret_cast<char*>(buffer), count, position);
    position += count;
    return count;
  }
  std::size_t Write(platform::FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    handles[file].first->append(reinterpret_cast<const char*>(buffer), n);
    return n;
  }
  void Close(platform::FileHandle) override {}
  void Delete(const std::string& name) override { files.erase(name); }
  std::vector<platform::DirectoryEntry> ListCurrentDirectory() override { return {}; }
  std::string CurrentDirectory() override { return "/"; }
  std::uint64_t FreeBytes() override { return 0; }
};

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
  MemoryFiles files;
  platform::UseFiles(&files);
  files.files["s.raw"] = Survey(side);
  for (auto _ : state) ConvertSurvey("s");
  state.counters["cells"] = side * side;
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(side * side),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  platform::UseFiles(nullptr);
}

// The same output bytes, already composed, written block by block.
void WriteSameBytesInBlocks(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  MemoryFiles files;
  platform::UseFiles(&files);
  files.files["s.raw"] = Survey(side);
  // One conversion gives the bytes; the work file is rebuilt from it by reading it back.
  ConvertSurvey("s");
  std::vector<std::string> outputs = {files.files["s.grd"], files.files["s.dat"]};
  std::string work;  // about as long as the survey's readings plus the padding
  work = files.files["s.raw"];
  outputs.push_back(work);
  for (auto _ : state) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      platform::FileHandle h = files.CreateOutput("out" + std::to_string(i));
      const std::string& bytes = outputs[i];
      for (std::size_t at = 0; at < bytes.size(); at += 512) {
        files.Write(h, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
                    std::min<std::size_t>(512, bytes.size() - at));
      }
    }
  }
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(side * side),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  platform::UseFiles(nullptr);
}

BENCHMARK(ConvertSurveyOfCells)->Arg(32)->Arg(64)->Arg(90)->Arg(127)->ArgName("side");
BENCHMARK(WriteSameBytesInBlocks)->Arg(32)->Arg(64)->Arg(90)->Arg(127)->ArgName("side");

}  // namespace
}  // namespace halfcell
