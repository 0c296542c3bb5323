// Number text and number-field reading set beside the C library calls that do the nearest
// job (snprintf "%.7G", strtof) on the same values. The counter "ratio" is our time over
// theirs: below 1 is faster.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "textrec/field_reader.h"
#include "textrec/number_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Readings as a logger gives them, and singles from the whole range.
std::vector<float> Values(bool whole_range) {
  std::mt19937 random(7);
  std::vector<float> values;
  for (int i = 0; i < 4096; ++i) {
    if (whole_range) {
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

void NumberTextBesideSnprintf(benchmark::State& state) {
  std::vector<float> values = Values(state.range(0) == 1);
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
}
BENCHMARK(NumberTextBesideSnprintf)->Arg(0)->Arg(1)->ArgName("whole_range");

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
  std::vector<float> values = Values(false);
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
}
BENCHMARK(ReadNumberFieldBesideStrtof);

}  // namespace
