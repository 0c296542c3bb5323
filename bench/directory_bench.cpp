// What a directory costs a conversion, each row beside its floor in the same run: one
// `halfcell convert` beside 20,000 other files against one in an empty directory; a shell loop
// over 10,000 surveys (one process per survey, as users batch) against the same loop of a floor
// that writes the three files each conversion writes, through a hidden name and a rename; and
// `convert -j 15` against `-j 1` over 10,000 tiny surveys on tmpfs and on ext4 (a loop-mounted
// image in a mount namespace of its own, where this machine lets the bench make one; else the
// row says why not), and over a few tiny surveys on FAT through FUSE (fusefat, which serialises
// every call and reads the whole directory for each name: 10,000 would take hours). Times are
// medians of interleaved runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/tiny_survey.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kCrowd = 20000;
constexpr int kLoopSurveys = 10000;
constexpr int kTinySurveys = 10000;
constexpr int kRounds = 5;
constexpr int kFatSurveys = 50;

using halfcell::bench::TinySurvey;

std::string Name(int number) { return halfcell::bench::SurveyName(number, 5); }

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// Runs `arguments` in `directory`; the seconds it took, or -1 when it failed.
double Run(const fs::path& directory, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Seconds(elapsed) : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void WriteSurveys(const fs::path& directory, int surveys) {
  fs::create_directories(directory);
  for (int n = 0; n < surveys; ++n) {
    std::ofstream(directory / (Name(n) + ".raw"), std::ios::binary) << TinySurvey(n);
  }
}

// The floor of one conversion: the backup, the grid and the XYZ file, each written under a
// hidden name and renamed into place, with the bytes the conversion's files have.
int Floor(const char* survey) {
  std::string base(survey);
  if (base.ends_with(".raw")) base.resize(base.size() - 4);
  std::ifstream input(base + ".raw", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(input)),
                          std::istreambuf_iterator<char>());
  for (const char* extension : {".$$$", ".grd", ".dat"}) {
    const std::string name = base + extension;
    const std::string hidden = "." + name + ".floor";
    const int fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        close(fd) != 0 || rename(hidden.c_str(), name.c_str()) != 0)
      return 1;
  }
  return 0;
}

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

// One conversion beside many files against one alone, medians of interleaved runs.
void CrowdRow(const fs::path& root) {
  const fs::path empty = root / "alone";
  const fs::path crowded = root / "crowded";
  WriteSurveys(empty, 1);
  WriteSurveys(crowded, 1);
  for (int n = 1; n <= kCrowd; ++n) {
    std::ofstream(crowded / ("other" + std::to_string(n) + ".dat")) << "x";
  }
  std::vector<double> alone, beside;
  for (int round = 0; round < 20; ++round) {
    alone.push_back(Run(empty, {HALFCELL_BINARY, "convert", "-q", Name(0)}));
    beside.push_back(Run(crowded, {HALFCELL_BINARY, "convert", "-q", Name(0)}));
  }
  const double a = Median(alone), b = Median(beside);
  std::printf("one conversion: alone %.2f ms, beside %d files %.2f ms\n", a * 1e3, kCrowd, b * 1e3);
  std::printf("TABLE\tone conversion beside %d files vs alone (tmpfs)\t%.2fx\t<= 1.3x\n", kCrowd,
              b / a);
}

// A shell loop over the surveys, once with the converter and once with the floor.
void LoopRow(const fs::path& root) {
  const fs::path converted = root / "loop-halfcell";
  const fs::path floored = root / "loop-floor";
  WriteSurveys(converted, kLoopSurveys);
  WriteSurveys(floored, kLoopSurveys);
  const std::string loop = "for f in *.raw; do \"$0\" \"$@\" \"$f\" || exit 1; done";
  const double program = Run(converted, {"/bin/sh", "-c", loop, HALFCELL_BINARY, "convert", "-q"});
  const double floor = Run(floored, {"/bin/sh", "-c", loop, Self(), "--floor"});
  std::printf("shell loop over %d surveys: halfcell %.2f s, floor %.2f s\n", kLoopSurveys, program,
              floor);
  std::printf("TABLE\tshell loop of convert vs floor, %d surveys (tmpfs)\t%.2fx\t<= 2x\n",
              kLoopSurveys, program / floor);
}

// convert -j 15 against -j 1, each round on fresh copies of the tiny surveys.
void JobsRow(const fs::path& root, const char* where, int rounds, int surveys = kTinySurveys,
             const char* goal = "<= 0.8x") {
  std::vector<double> one, many;
  for (int round = 0; round < rounds; ++round) {
    for (long jobs : {1L, 15L}) {
      const fs::path directory = root / ("jobs-" + std::to_string(jobs));
      fs::remove_all(directory);
      WriteSurveys(directory, surveys);
      std::vector<std::string> arguments = {HALFCELL_BINARY, "convert", "-q", "-j",
                                            std::to_string(jobs)};
      for (int n = 0; n < surveys; ++n) arguments.push_back(Name(n));
      (jobs == 1 ? one : many).push_back(Run(directory, arguments));
      fs::remove_all(directory);
    }
  }
  const double a = Median(one), b = Median(many);
  std::printf("%d tiny surveys on %s: -j 1 %.2f s, -j 15 %.2f s\n", surveys, where, a, b);
  if (a <= 0 || b <= 0) {
    std::printf(
        "TABLE\tconvert -j 15 vs -j 1, %d tiny surveys (%s)\tnot measured: a run failed"
        "\t%s\n",
        surveys, where, goal);
    return;
  }
  std::printf("TABLE\tconvert -j 15 vs -j 1, %d tiny surveys (%s)\t%.2fx (%.2f vs %.2f s)\t%s\n",
              surveys, where, b / a, b, a, goal);
}

// Inside a mount namespace of the bench's own: an ext4 image mounted at `where`.
int Ext4Jobs(const char* image, const char* where) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
  const std::string command = std::string("mount -o loop '") + image + "' '" + where + "'";
  if (std::system(command.c_str()) != 0) return 2;
  // Each -j 1 run syncs 10,000 surveys one after the other: about a minute.
  JobsRow(where, "ext4", 3);
  umount(where);
  return 0;
}

void Ext4Row(const fs::path& root) {
  const fs::path image = root / "ext4.img";
  const fs::path where = root / "ext4";
  fs::create_directories(where);
  {
    std::ofstream(image).close();
    fs::resize_file(image, 512ull << 20);
  }
  // Four files a survey: more inodes than the default of an image this size.
  const std::string mkfs = "mkfs.ext4 -q -F -N 100000 '" + image.string() + "' >/dev/null 2>&1";
  std::fflush(stdout);
  const double ran =
      std::system(mkfs.c_str()) == 0
          ? Run(root, {"/usr/bin/unshare", "-m", Self(), "--ext4", image.string(), where.string()})
          : -1;
  if (ran < 0) {
    std::printf(
        "TABLE\tconvert -j 15 vs -j 1, %d tiny surveys (ext4)\tnot measured: no loop "
        "mount in a private namespace here\t<= 0.8x\n",
        kTinySurveys);
  }
  fs::remove(image);
}

// FAT through FUSE: an image of its own mounted by fusefat, where the machine has it.
void FatRow(const fs::path& root) {
  const fs::path image = root / "fat.img";
  const fs::path where = root / "fat";
  fs::create_directories(where);
  {
    std::ofstream(image).close();
    fs::resize_file(image, 64ull << 20);
  }
  std::fflush(stdout);
  const std::string mkfs = "mkfs.vfat -F 32 '" + image.string() + "' >/dev/null 2>&1";
  const std::string mount_it =
      "fusefat -o rw+ '" + image.string() + "' '" + where.string() + "' >/dev/null 2>&1";
  if (std::system(mkfs.c_str()) != 0 || std::system(mount_it.c_str()) != 0) {
    std::printf(
        "TABLE\tconvert -j 15 vs -j 1, %d tiny surveys (FAT through FUSE)\tnot measured: no "
        "mkfs.vfat, fusefat or /dev/fuse here\t<= 1.0x\n",
        kFatSurveys);
  } else {
    JobsRow(where, "FAT through FUSE", 5, kFatSurveys, "<= 1.0x");
    std::fflush(stdout);
    if (std::system(("fusermount -u '" + where.string() + "' >/dev/null 2>&1").c_str()) != 0)
      std::printf("could not unmount %s\n", where.c_str());
  }
  fs::remove(image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return Floor(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--ext4") == 0) return Ext4Jobs(argv[2], argv[3]);
  std::fflush(stdout);
  const fs::path tmpfs = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path root = tmpfs / ("halfcell-directory-bench-" + std::to_string(getpid()));
  CrowdRow(root);
  LoopRow(root);
  JobsRow(root, "tmpfs", kRounds);
  fs::remove_all(root);
  const fs::path disk =
      fs::temp_directory_path() / ("halfcell-ext4-bench-" + std::to_string(getpid()));
  Ext4Row(disk);
  FatRow(disk);
  fs::remove_all(disk);
  return 0;
}
