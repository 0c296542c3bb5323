// A survey of 150 MB (MB = 2^20 bytes) whose 127 x 127 readings are padded with letters to
// about 9.5 KB each, converted on the real file service, against its floor: one process that
// reads the same survey and writes the same output bytes (the work file, the grid file, the
// XYZ file) in 64 KiB blocks, and removes the work file as the conversion does. Each is run a
// few times and the fastest counts, which a busy machine disturbs least. One TABLE row.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grid/convert.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 127;
constexpr std::size_t kSurveyBytes = 150u << 20;
constexpr std::size_t kReading = kSurveyBytes / (kSide * (kSide + 1));
constexpr std::size_t kBlock = 64 * 1024;
constexpr int kRuns = 5;

// The survey, and the work file the conversion makes of it: the same readings, one per line,
// after the header; every row is full, so no blank pads one.
void WriteSurveyAndWorkFile(const std::string& survey_name, std::string& work) {
  std::string survey;
  work = " 127 \r\n 127 \r\n0 126 \r\n0 126 \r\n-452 -200 \r\n";
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::string reading = std::to_string(-200 - (x + y) % 300);
      reading.append(kReading - 6, static_cast<char>('a' + x % 26));
      reading += "\r\n";
      survey += reading;
      work += reading;
    }
    survey += "-57328\r\n";
  }
  survey += "-57312\r\n";
  std::ofstream(survey_name, std::ios::binary) << survey;
}

std::string Slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteInBlocks(const std::string& name, const std::string& bytes) {
  const int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) std::abort();
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    if (write(out, bytes.data() + at, std::min(kBlock, bytes.size() - at)) < 0) std::abort();
  }
  close(out);
}

// The floor: the survey read through, the outputs written, the work file gone again.
void Floor(const std::vector<std::string>& outputs) {
  const int in = open("s.raw", O_RDONLY | O_CLOEXEC);
  if (in < 0) std::abort();
  static char buffer[kBlock];
  while (read(in, buffer, sizeof buffer) > 0) {
  }
  close(in);
  WriteInBlocks("floor_work", outputs[0]);
  WriteInBlocks("floor.grd", outputs[1]);
  WriteInBlocks("floor.dat", outputs[2]);
  unlink("floor_work");
}

template <class Run>
double Fastest(Run run) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/halfcell-large-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path directory = pattern;
  const fs::path previous = fs::current_path();
  fs::current_path(directory);

  std::vector<std::string> outputs(3);
  WriteSurveyAndWorkFile("s.raw", outputs[0]);
  halfcell::ConvertSurveyFile("s", nullptr);
  outputs[1] = Slurp("s.grd");
  outputs[2] = Slurp("s.dat");
  const bool converted = !outputs[1].empty() && !outputs[2].empty();

  const double conversion = Fastest([] { halfcell::ConvertSurveyFile("s", nullptr); });
  const double floor = Fastest([&] { Floor(outputs); });
  std::printf("150 MB padded survey: conversion %.0f ms, floor %.0f ms (fastest of %d)\n",
              conversion * 1000, floor * 1000, kRuns);
  std::printf(
      "TABLE\t150 MB padded survey vs reading it and writing its outputs in 64 KiB "
      "blocks\t%.2fx\t<= 1.3x\n",
      conversion / floor);
  fs::current_path(previous);
  fs::remove_all(directory);
  return converted ? 0 : 1;
}
