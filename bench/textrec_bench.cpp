// Number text and number-field reading set beside the C library calls that do the nearest
// job (snprintf "%.7G", strtof) on the same values. The counter "ratio" is our time over
// theirs: below 1 is faster. Logger readings repeat a few thousand values, which a cache
// would serve; the distinct set (2^18 values, each once per pass) shows the cost without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "textrec/field_reader.h"
#include "textrec/number_text.h"

namespace {

using Clock = std::chrono::steady_clock;

enum ValueSet : int { kReadings = 0, kWholeRange = 1, kDistinct = 2 };

const char* SetName(int set) {
  switch (set) {
    case kReadings:
      return "4096 readings";
    case kWholeRange:
      return "4096 singles of any size";
    default:
      return "2^18 distinct readings";
  }
}

std::vector<float> Values(int set) {
  std::mt19937 random(7);
  std::vector<float> values;
  if (set == kDistinct) {
    // One decimal, as a logger's readings: every one of them is a different single.
    for (int i = 0; i < (1 << 18); ++i) values.push_back(static_cast<float>(i - (1 << 17)) / 10.0f);
    std::shuffle(values.begin(), values.end(), random);
    return values;
  }
  for (int i = 0; i < 4096; ++i) {
    if (set == kWholeRange) {
      float v;
      do {
        v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      } while (!std::isfinite(v));
      values.push_back(v);
    } else {
      values.push_back(static_cast<float>(static_cast<int>(random() % 60000) - 50000) / 10.0f);
    }
  }
  return values;
}

// The ratio of each benchmark's last run, in the order they ran, for the table after them.
std::vector<std::pair<std::string, double>> ratios;

void KeepRatio(const std::string& row, double ratio) {
  for (auto& [name, value] : ratios) {
    if (name == row) {
      value = ratio;
      return;
    }
  }
  ratios.emplace_back(row, ratio);
}

void NumberTextBesideSnprintf(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  std::vector<float> values = Values(set);
  double ours = 0, theirs = 0;
  std::size_t sink = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    for (float v : values) sink += halfcell::NumberText(v).size();
    Clock::time_point t1 = Clock::now();
    char text[32];
    for (float v : values) sink += std::snprintf(text, sizeof text, "%.7G", v);
    Clock::time_point t2 = Clock::now();
    ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
    theirs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  double calls = static_cast<double>(state.iterations()) * values.size();
  state.counters["ns_NumberText"] = ours / calls;
  state.counters["ns_snprintf"] = theirs / calls;
  state.counters["ratio"] = ours / theirs;
  KeepRatio(std::string("NumberText / snprintf(\"%.7G\"), ") + SetName(set), ours / theirs);
}
BENCHMARK(NumberTextBesideSnprintf)
    ->ArgName("set")
    ->Arg(kReadings)
    ->Arg(kWholeRange)
    ->Arg(kDistinct)
    ->Unit(benchmark::kMicrosecond);

class MemorySource : public halfcell::ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
};

void ReadNumberFieldBesideStrtof(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  std::vector<float> values = Values(set);
  std::string file;
  for (float v : values) file += halfcell::NumberText(v) + " \r\n";
  double ours = 0, theirs = 0;
  float sink = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    MemorySource source(file);
    halfcell::FieldReader reader(source);
    for (std::size_t i = 0; i < values.size(); ++i) sink += halfcell::ReadNumberField(reader);
    Clock::time_point t1 = Clock::now();
    const char* p = file.c_str();
    char* end;
    for (std::size_t i = 0; i < values.size(); ++i) {
      sink += std::strtof(p, &end);
      p = end + 3;  // the number item's space and the CR LF
    }
    Clock::time_point t2 = Clock::now();
    ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
    theirs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  double calls = static_cast<double>(state.iterations()) * values.size();
  state.counters["ns_ReadNumberField"] = ours / calls;
  state.counters["ns_strtof"] = theirs / calls;
  state.counters["ratio"] = ours / theirs;
  KeepRatio(std::string("ReadNumberField / strtof, ") + SetName(set), ours / theirs);
}
BENCHMARK(ReadNumberFieldBesideStrtof)
    ->ArgName("set")
    ->Arg(kReadings)
    ->Arg(kDistinct)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [row, ratio] : ratios) {
    if (row.find("any size") != std::string::npos) continue;  // shown above, not a table row
    std::printf("TABLE\t%s\t%.2fx\t-\n", row.c_str(), ratio);
  }
  return 0;
}
