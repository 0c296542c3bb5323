// halfcell-report -j: surveys worked on several at once give what one at a time gives, a
// failing survey (or a lost worker) is that survey's alone, and an ending signal ends every
// worker and leaves no private file.
#include "tools/report/page_workers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/report_support.h"
#include "support/scratch_directory.h"

namespace halfcell::report {
namespace {

namespace fs = std::filesystem;
using test::kMissing;
using test::ReadFile;
using test::RunCommand;

constexpr long long kGiB = 1LL << 30;

TEST(PageWorkerCount, TheCoresBoundedByTheMemoryOfTheLargestPages) {
  const struct {
    int cores;
    long long available;
    int jobs;
  } cases[] = {
      {15, 64 * kGiB, 15},              // memory enough: every core
      {15, 4 * kPagePeakBytes + 1, 4},  // four of the largest pages fit
      {15, kPagePeakBytes - 1, 1},      // not even one: still one
      {8, -1, 8},                       // memory unknown: the cores
      {0, 64 * kGiB, 1},                // cores unknown: one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JobsFor(c.cores, c.available), c.jobs) << c.cores << " cores, " << c.available;
  }
}

class PageWorkers : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

std::vector<std::vector<double>> Noise(int side, int seed) {
  std::vector<std::vector<double>> rows(side, std::vector<double>(side));
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) rows[r][c] = -100 - (r * 7 + c * 13 + seed * 31) % 400;
  }
  return rows;
}

// Surveys unlike one another, so that a page given another's facts shows: noise (lines through
// every cell), smooth decks with missing cells, one with readings in volts (a warning), a
// survey file converted first, and a file that is no grid, in the middle.
std::vector<std::string> WriteMixedSurveys() {
  std::vector<std::string> files;
  for (int i = 0; i < 9; ++i) {
    std::vector<std::vector<double>> rows(20 + i, std::vector<double>(30 - i));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        rows[r][c] =
            -150.0 - 20.0 * i - 9.0 * static_cast<double>(r) - 4.0 * static_cast<double>(c);
      }
    }
    rows[2][3] = kMissing;
    const std::string name = "deck" + std::to_string(i) + ".grd";
    test::WriteDsaaGrid(name, rows);
    files.push_back(name);
    if (i == 4) {
      std::ofstream("broken.grd") << "DSAA\r\nthis is no grid\r\n";
      files.push_back("broken.grd");
    }
  }
  test::WriteDsaaGrid("noise.grd", Noise(60, 1));
  files.push_back("noise.grd");
  test::WriteDsaaGrid("volts.grd", {{-0.2, -0.3}, {-0.25, -0.4}});
  files.push_back("volts.grd");
  test::WriteRawSurvey("site.raw",
                       {{-210, -260, -330}, {-300, kMissing, -420}, {-380, -440, -500}});
  files.push_back("site.raw");
  return files;
}

std::string Joined(const std::vector<std::string>& files) {
  std::string joined;
  for (const std::string& f : files) joined += " " + f;
  return joined;
}

test::CommandResult Report(const std::string& arguments) {
  return RunCommand("'" HALFCELL_REPORT_BINARY "' " + arguments);
}

// Every file of the current directory with `extension`, moved into `into`.
void MoveOutputs(const std::string& extension, const fs::path& into) {
  fs::create_directories(into);
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().extension() == extension) found.push_back(e.path());
  }
  for (const fs::path& p : found) fs::rename(p, into / p.filename());
}

std::set<std::string> NamesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) names.insert(e.path().filename());
  return names;
}

std::set<std::string> Hidden() {
  std::set<std::string> hidden;
  for (const std::string& n : NamesIn(".")) {
    if (n[0] == '.') hidden.insert(n);
  }
  return hidden;
}

int PageCount(const std::string& pdf) {
  const std::string info = RunCommand("pdfinfo " + pdf).out;
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

TEST_F(PageWorkers, EightAtOnceGiveThePagesLinesAndStatusOfOneAtATime) {
  const std::string files = Joined(WriteMixedSurveys());
  for (const char* format : {"png", "svg"}) {
    SCOPED_TRACE(format);
    const std::string extension = std::string(".") + format;
    const test::CommandResult one = Report(std::string("--format ") + format + " -j 1" + files);
    MoveOutputs(extension, std::string("one-") + format);
    const test::CommandResult eight = Report(std::string("--format ") + format + " -j 8" + files);
    MoveOutputs(extension, std::string("eight-") + format);
    EXPECT_EQ(one.status, 1);  // broken.grd
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.err, one.err);
    const fs::path by_one = std::string("one-") + format;
    const fs::path by_eight = std::string("eight-") + format;
    const std::set<std::string> pages = NamesIn(by_one);
    // Every survey but the broken one, and the interpretation page of each of 30 classified
    // readings or more.
    EXPECT_EQ(pages.size(), 22u);
    EXPECT_EQ(NamesIn(by_eight), pages);
    for (const std::string& page : pages) {
      EXPECT_TRUE(ReadFile(by_eight / page) == ReadFile(by_one / page)) << page;
    }
  }

  const test::CommandResult one = Report("-j 1 -o one.pdf" + files);
  const test::CommandResult eight = Report("-j 8 -o eight.pdf" + files);
  EXPECT_EQ(eight.status, one.status);
  EXPECT_EQ(eight.err, one.err);
  const int pages = PageCount("one.pdf");
  EXPECT_GE(pages, 13);  // an overview and a page per survey read
  EXPECT_EQ(PageCount("eight.pdf"), pages);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const std::string p = std::to_string(page);
    const std::string text = "pdftotext -layout -f " + p + " -l " + p + " ";
    EXPECT_EQ(RunCommand(text + "eight.pdf -").out, RunCommand(text + "one.pdf -").out);
    const std::string pixels = "pdftoppm -r 50 -f " + p + " -l " + p + " ";
    ASSERT_EQ(RunCommand(pixels + "one.pdf one-page && " + pixels + "eight.pdf eight-page").status,
              0);
  }
  for (const std::string& name : NamesIn(".")) {
    if (name.starts_with("one-page")) {
      EXPECT_TRUE(ReadFile(name) == ReadFile("eight" + name.substr(3))) << name;
    }
  }

  const test::CommandResult one_html = Report("-j 1 -o one.html" + files);
  const test::CommandResult eight_html = Report("-j 8 -o eight.html" + files);
  EXPECT_EQ(eight_html.status, one_html.status);
  EXPECT_EQ(eight_html.err, one_html.err);
  EXPECT_TRUE(ReadFile("eight.html") == ReadFile("one.html"));

  for (const char* mode : {"--json", "--stats"}) {
    SCOPED_TRACE(mode);
    const test::CommandResult one_stats = Report(std::string(mode) + " -j 1" + files);
    const test::CommandResult eight_stats = Report(std::string(mode) + " -j 8" + files);
    EXPECT_EQ(eight_stats.out, one_stats.out);
    EXPECT_EQ(eight_stats.err, one_stats.err);
    EXPECT_EQ(eight_stats.status, one_stats.status);
  }
}

TEST_F(PageWorkers, AFailingSurveyAmongGoodOnesIsThatSurveysAlone) {
  const std::vector<std::string> files = WriteMixedSurveys();
  const test::CommandResult run = Report("--format png -j 8" + Joined(files));
  EXPECT_EQ(run.status, 1);
  // One line for it, said where -j 1 says it: after the volts warning of no earlier file, and
  // before the lines of the surveys after it.
  std::istringstream lines(run.err);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  std::size_t broken = said.size();
  for (std::size_t i = 0; i < said.size(); ++i) {
    if (said[i].starts_with("halfcell-report: broken.grd: ")) {
      EXPECT_EQ(broken, said.size()) << "said twice";
      broken = i;
    }
  }
  ASSERT_LT(broken, said.size()) << run.err;
  for (std::size_t i = 0; i < broken; ++i) EXPECT_EQ(said[i].find("volts"), std::string::npos);
  for (const std::string& f : files) {
    if (f == "broken.grd") continue;
    EXPECT_TRUE(fs::exists(fs::path(f).stem().string() + ".png")) << f;
  }
  EXPECT_FALSE(fs::exists("broken.png"));
  EXPECT_EQ(Hidden(), std::set<std::string>{});
}

pid_t StartInItsOwnGroup(const std::string& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const std::string command =
        "exec '" HALFCELL_REPORT_BINARY "' " + arguments + " 2>err.txt >/dev/null";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

bool Until(const std::function<bool()>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether a page is being written: a private file of the run is there, or one of `workers`
// holds an output open that has no name yet (a new file gets one only at its commit).
bool WritingAPage(const std::vector<pid_t>& workers) {
  if (!Hidden().empty()) return true;
  for (pid_t worker : workers) {
    std::error_code error;
    const fs::directory_iterator end;
    for (fs::directory_iterator fd("/proc/" + std::to_string(worker) + "/fd", error);
         !error && fd != end; fd.increment(error)) {
      std::error_code gone;
      if (fs::read_symlink(fd->path(), gone).string().ends_with(" (deleted)")) return true;
    }
  }
  return false;
}

// Surveys slow enough that a run of them is still at work when the test acts.
std::string WriteSlowSurveys(int count) {
  std::string files;
  for (int i = 0; i < count; ++i) {
    const std::string name = "noise" + std::to_string(i) + ".grd";
    test::WriteDsaaGrid(name, Noise(200, i));
    files += " " + name;
  }
  return files;
}

TEST_F(PageWorkers, AnEndingSignalEndsEveryWorkerAndLeavesNoPrivateFile) {
  const std::string files = WriteSlowSurveys(24);
  const struct {
    const char* to;
    bool whole_group;  // as a terminal's break key sends it
  } cases[] = {{"the parent alone", false}, {"the whole group", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const pid_t pid = StartInItsOwnGroup("--format png -j 4" + files);
    ASSERT_TRUE(Until([&] { return ChildrenOf(pid).size() >= 2; })) << "no workers were started";
    ASSERT_TRUE(Until([&] { return WritingAPage(ChildrenOf(pid)); })) << "no page was begun";
    kill(c.whole_group ? -pid : pid, SIGTERM);
    EXPECT_EQ(WaitFor(pid), 128 + SIGTERM);
    // Nothing of the run's group is left, not even a worker that had no signal of its own.
    EXPECT_EQ(kill(-pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(Hidden(), std::set<std::string>{});
    for (const std::string& name : NamesIn(".")) {
      if (name.ends_with(".png")) fs::remove(name);
    }
  }
}

TEST_F(PageWorkers, AWorkerLostInTheMiddleOfASurveyFailsThatSurveyAlone) {
  const std::string files = WriteSlowSurveys(4);
  const pid_t pid = StartInItsOwnGroup("--format png -j 2" + files);
  std::vector<pid_t> workers;
  // Once a page is being written, both workers are at their first surveys.
  ASSERT_TRUE(
      Until([&] { return (workers = ChildrenOf(pid)).size() == 2 && WritingAPage(workers); }));
  kill(workers[0], SIGKILL);
  EXPECT_EQ(WaitFor(pid), 1);
  const std::string err = ReadFile("err.txt");
  std::size_t lost = 0;
  for (std::size_t at = err.find("its worker was ended by signal 9"); at != std::string::npos;
       at = err.find("its worker was ended by signal 9", at + 1)) {
    ++lost;
  }
  EXPECT_EQ(lost, 1u) << err;
  int pages = 0, interpretations = 0;
  for (const std::string& name : NamesIn(".")) {
    if (name.ends_with("-interpretation.png")) {
      ++interpretations;
    } else {
      pages += name.ends_with(".png") ? 1 : 0;
    }
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(interpretations, 3);
  EXPECT_EQ(Hidden(), std::set<std::string>{});
}

}  // namespace
}  // namespace halfcell::report
