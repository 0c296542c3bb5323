// halfcell convert -j over 1000 surveys against 1000 conversions one after the other through
// option 2's own core (the backup, then the conversion), in the same run; then the command with
// -j N against itself with -j 1 over 1000 tiny surveys, where the work per survey is little
// more than its files, so that what the pool itself costs shows. Both pairs write the same
// files, which are compared, so that the speed is not bought with other bytes. Two TABLE rows:
// the time one after the other divided by the command's.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/headless.h"
#include "bench/tiny_survey.h"
#include "grid/records.h"
#include "ground/failure.h"
#include "survey/convert_existing.h"
#include "survey/convert_survey.h"

extern char** environ;

namespace halfcell {
namespace {

namespace fs = std::filesystem;

constexpr int kSurveys = 1000;
constexpr int kTinySurveys = 1000;

// A field survey of 20 rows of 25 readings, a few of them missing.
std::string Survey(int number) {
  std::string survey;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 25; ++x) {
      survey += (x * 7 + y * 3 + number) % 41 == 0
                    ? "-57296"
                    : std::to_string(-150 - (number * 31 + x * 17 + y * 13) % 400);
      survey += "\r\n";
    }
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

using bench::TinySurvey;

std::string Name(int number) { return bench::SurveyName(number, 4); }

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

double Sequential(const fs::path& directory) {
  // The screen model is written as always; nothing of it reaches this program's output.
  HeadlessRun headless;
  fs::current_path(directory);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kSurveys; ++n) {
    Conversion().ConvertOnlyFlag = 0;
    ConvertNamedSurvey(Name(n), Name(n), true);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return Seconds(elapsed);
}

double Command(const fs::path& directory, long jobs, int surveys) {
  std::vector<std::string> arguments = {HALFCELL_BINARY, "convert", "-q", "-j",
                                        std::to_string(jobs)};
  for (int n = 0; n < surveys; ++n) arguments.push_back(Name(n));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  fs::current_path(directory);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, HALFCELL_BINARY, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(elapsed);
}

void WriteSurveys(const std::vector<fs::path>& directories, int surveys,
                  std::string (*survey_of)(int)) {
  for (const fs::path& directory : directories) fs::create_directories(directory);
  for (int n = 0; n < surveys; ++n) {
    const std::string survey = survey_of(n);
    for (const fs::path& directory : directories) {
      std::ofstream(directory / (Name(n) + ".raw"), std::ios::binary) << survey;
    }
  }
}

bool SameOutputs(const fs::path& one, const fs::path& other, int surveys) {
  for (int n = 0; n < surveys; ++n) {
    for (const char* extension : {".grd", ".dat", ".$$$"}) {
      const std::string name = Name(n) + extension;
      if (Read(one / name) != Read(other / name)) return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace halfcell

int main() {
  namespace fs = std::filesystem;
  using namespace halfcell;
  const fs::path root =
      fs::temp_directory_path() / ("halfcell-convert-bench-" + std::to_string(getpid()));
  const long cores_online = sysconf(_SC_NPROCESSORS_ONLN);
  const long cores = cores_online > 0 ? cores_online : 1;

  const fs::path one = root / "sequential";
  const fs::path many = root / "parallel";
  WriteSurveys({one, many}, kSurveys, Survey);
  const double sequential = Sequential(one);
  const double parallel = Command(many, cores, kSurveys);
  const bool same = parallel > 0 && SameOutputs(one, many, kSurveys);

  const fs::path tiny_one = root / "tiny-j1";
  const fs::path tiny_many = root / "tiny-jn";
  WriteSurveys({tiny_one, tiny_many}, kTinySurveys, TinySurvey);
  const double tiny_sequential = Command(tiny_one, 1, kTinySurveys);
  const double tiny_parallel = Command(tiny_many, cores, kTinySurveys);
  const bool tiny_same =
      tiny_sequential > 0 && tiny_parallel > 0 && SameOutputs(tiny_one, tiny_many, kTinySurveys);

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  std::printf("%d surveys: one after the other %.2f s, convert -j %ld %.2f s%s\n", kSurveys,
              sequential, cores, parallel, same ? "" : " (OUTPUTS DIFFER)");
  std::printf("%d tiny surveys: convert -j 1 %.2f s, convert -j %ld %.2f s%s\n", kTinySurveys,
              tiny_sequential, cores, tiny_parallel, tiny_same ? "" : " (OUTPUTS DIFFER)");
  if (!same || !tiny_same) return 1;
  // Above 1: the command is that many times faster than the conversions one after the other.
  std::printf("TABLE\tconvert -j %ld speed-up over option 2's core, 1000 surveys\t%.2fx\t-\n",
              cores, sequential / parallel);
  std::printf("TABLE\tconvert -j %ld speed-up over -j 1, 1000 tiny surveys\t%.2fx\t-\n", cores,
              tiny_sequential / tiny_parallel);
  return 0;
}
