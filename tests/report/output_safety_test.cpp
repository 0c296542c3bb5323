// The report's outputs are put in place whole or not at all: never written through a link,
// never half written after a full disk or a signal, never over one of the inputs, never while
// a split of halfcell's writes in the same directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "report/report_support.h"
#include "support/scratch_directory.h"

namespace halfcell::report {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::RunReportTool;

class OutputSafety : public ::testing::Test {
 protected:
  // Names and Hidden list "." by default and the tool is given relative names, so each test needs
  // this directory as the current one.
  test_support::ScratchDirectory scratch_;
};

std::set<std::string> Names(const fs::path& directory = ".") {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) names.insert(e.path().filename());
  return names;
}

// The tool's private files have names that start with a dot, so an empty set means that none was
// left. The iterator itself passes over "." and "..".
std::set<std::string> Hidden(const fs::path& directory = ".") {
  std::set<std::string> hidden;
  for (const std::string& n : Names(directory)) {
    if (n[0] == '.') hidden.insert(n);
  }
  return hidden;
}

// GCC defines the macro, and Clang answers through __has_feature. The inner #if has to be nested:
// a preprocessor without __has_feature could not parse the call, even behind a defined() on the
// same line. The answer is for this test's own build and is taken to hold for the tool as well.
constexpr bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST_F(OutputSafety, ALinkAtTheOutputIsReplacedNotWrittenThrough) {
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  // The link's target: if an output were written through the link, this text would change.
  std::ofstream("precious.txt") << "precious";
  for (const char* format : {"pdf", "png", "svg"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("deck.") + format;
    fs::remove(out);
    fs::create_symlink("precious.txt", out);
    ASSERT_EQ(RunReportTool(std::string("--format ") + format + " deck.grd").status, 0);
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_EQ(ReadFile("precious.txt"), "precious");
  }
  fs::create_symlink("precious.txt", "deck.tif");
  ASSERT_EQ(RunReportTool("--json --geotiff deck.grd").status, 0);
  EXPECT_FALSE(fs::is_symlink("deck.tif"));
  EXPECT_EQ(ReadFile("precious.txt"), "precious");
}

TEST_F(OutputSafety, ADeviceOrPipeIsWrittenAsAStreamAndItsLinkKept) {
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  fs::create_symlink("/dev/null", "null-link");
  // Here the link leads to a device, not to a regular file, so putting a new file in its place
  // would lose the stream that was named.
  ASSERT_EQ(RunReportTool("-o null-link deck.grd").status, 0);
  EXPECT_TRUE(fs::is_symlink("null-link"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Through a link of its own, so that a fault here cannot replace the machine's /dev/stdout.
  fs::create_symlink("/dev/stdout", "stdout-link");
  const auto piped = RunReportTool("--format png -o stdout-link deck.grd");
  EXPECT_EQ(piped.status, 0) << piped.err;
  // A PNG starts with the byte 0x89, followed by these three letters.
  EXPECT_EQ(piped.out.substr(1, 3), "PNG");
  EXPECT_EQ(Hidden(), std::set<std::string>{});
}

TEST_F(OutputSafety, AFailedWriteLeavesTheOldOutputWholeAndNoPartialFile) {
  // A file size limit fails the writes as a full disk does, with the old outputs in place.
  test::WriteDsaaGrid("deck.grd",
                      std::vector<std::vector<double>>(30, std::vector<double>(30, -250)));
  ASSERT_EQ(RunReportTool("--geotiff deck.grd").status, 0);
  ASSERT_EQ(RunReportTool("--format png deck.grd").status, 0);
  ASSERT_EQ(RunReportTool("--format svg deck.grd").status, 0);
  const std::string pdf = ReadFile("deck.pdf"), png = ReadFile("deck.png"),
                    svg = ReadFile("deck.svg"), tif = ReadFile("deck.tif");
  ASSERT_GT(tif.size(), 2048u);
  for (const char* options : {"", "--format png", "--format svg", "--json --geotiff"}) {
    SCOPED_TRACE(options);
    // The limit counts blocks of 512 bytes in the shell that runs the tool.
    const auto run = RunCommand("ulimit -f 1; exec '" HALFCELL_REPORT_BINARY "' " +
                                std::string(options) + " deck.grd");
    EXPECT_EQ(run.status, 1);
    // The file service's number for a file that cannot grow, as halfcell says it.
    EXPECT_NE(run.err.find("error 61: Disk full"), std::string::npos) << run.err;
    EXPECT_EQ(Hidden(), std::set<std::string>{});
  }
  EXPECT_EQ(ReadFile("deck.pdf"), pdf);
  EXPECT_EQ(ReadFile("deck.png"), png);
  EXPECT_EQ(ReadFile("deck.svg"), svg);
  EXPECT_EQ(ReadFile("deck.tif"), tif);
  EXPECT_EQ(RunCommand("pdfinfo deck.pdf").status, 0);
}

TEST_F(OutputSafety, AFullDiskOrAnIoErrorLeavesTheOldReportWhole) {
  if (RunCommand("command -v strace").status != 0) GTEST_SKIP() << "strace is missing";
  // A sanitized tool's runtime makes writes of its own that the fault would hit first.
  if (SanitizedBuild()) GTEST_SKIP() << "the tool is built with the sanitizers";
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  ASSERT_EQ(RunReportTool("deck.grd").status, 0);
  const std::string old = ReadFile("deck.pdf");
  struct {
    const char* fault;
    const char* reason;  // on standard error, where the fault leaves it a way out
  } const cases[] = {
      // Every write fails, the message's own too: the status and the files tell.
      {"write:error=ENOSPC", nullptr},
      {"fsync:error=EIO", "deck.pdf: error 57: Device I/O error"},
      {"rename:error=EXDEV", "deck.pdf: error 75: Path/File access error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto run = RunCommand(std::string("strace -f -o /dev/null -e inject=") + c.fault + " '" +
                                HALFCELL_REPORT_BINARY + "' deck.grd");
    EXPECT_EQ(run.status, 1) << run.err;
    if (c.reason != nullptr) {
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFile("deck.pdf"), old);
    EXPECT_EQ(Hidden(), std::set<std::string>{});
  }
}

bool CannotTrace() { return RunCommand("command -v strace").status != 0 || SanitizedBuild(); }

// The private file of a run killed at its rename belongs to a process that is gone: the next
// run of either program that writes in the directory removes it.
TEST_F(OutputSafety, APrivateFileOfAKilledRunIsRemovedByTheNextRunOfEitherProgram) {
  if (CannotTrace()) GTEST_SKIP() << "strace is missing or the tool is sanitized";
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  fs::copy_file(fs::path(HALFCELL_EXAMPLES) / "line.raw", "line.raw");
  const struct {
    const char* what;
    std::string command;
  } next_runs[] = {
      {"halfcell-report", "'" HALFCELL_REPORT_BINARY "' --format svg deck.grd"},
      {"halfcell convert", "'" HALFCELL_BINARY "' convert line"},
  };
  for (const auto& next : next_runs) {
    SCOPED_TRACE(next.what);
    std::ofstream("deck.pdf") << "the old report";
    const auto killed =
        RunCommand("strace -f -o /dev/null -e inject=rename:signal=SIGKILL:when=1 '" +
                   std::string(HALFCELL_REPORT_BINARY) + "' deck.grd");
    EXPECT_NE(killed.status, 0);
    const std::set<std::string> left = Hidden();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind(".deck.pdf.~w", 0), 0u) << *left.begin();
    EXPECT_EQ(ReadFile("deck.pdf"), "the old report");
    const auto run = RunCommand(next.command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Hidden(), std::set<std::string>{});
    EXPECT_EQ(ReadFile("deck.pdf"), "the old report");
  }
}

// The number strace's when= gives the open of `directory` that `flags` begins, after `after`.
int NthOpenOf(const std::string& log, const std::string& opened, int after = 0) {
  std::istringstream lines(ReadFile(log));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" openat(") == std::string::npos) continue;
    ++count;
    if (count > after && line.find(opened) != std::string::npos) return count;
  }
  return 0;
}

TEST_F(OutputSafety, ADirectoryThatCannotBeOpenedForItsLockOrSyncFailsThatFile) {
  if (CannotTrace()) GTEST_SKIP() << "strace is missing or the tool is sanitized";
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  fs::create_directory("sub");
  std::ofstream("sub/deck.pdf") << "the old report";
  const std::string tool = "'" HALFCELL_REPORT_BINARY "' -o sub/deck.pdf deck.grd";
  // The first run in a directory lists it once; the probe is of a run after it.
  ASSERT_EQ(RunCommand(tool).status, 0);
  ASSERT_EQ(RunCommand("strace -f -o probe.log -e trace=openat " + tool).status, 0);
  std::ofstream("sub/deck.pdf") << "the old report";
  const int lock = NthOpenOf("probe.log", "\"sub\", O_RDONLY|O_CLOEXEC|O_DIRECTORY");
  const int sync = NthOpenOf("probe.log", "\"sub/\", O_RDONLY|O_CLOEXEC|O_DIRECTORY", lock);
  ASSERT_GT(lock, 0);
  ASSERT_GT(sync, lock);
  for (int when : {lock, sync}) {
    SCOPED_TRACE(when == lock ? "the lock" : "the sync");
    const auto run = RunCommand("strace -f -o /dev/null -e inject=openat:error=EACCES:when=" +
                                std::to_string(when) + " " + tool);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("sub/deck.pdf: "), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile("sub/deck.pdf"), "the old report");
    EXPECT_EQ(Hidden("sub"), std::set<std::string>{});
  }
}

TEST_F(OutputSafety, AFailedGeoTiffIsThatFilesErrorAndKeepsItsOtherOutputs) {
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  test::WriteDsaaGrid("other.grd", {{-100, -300}, {-200, -250}});
  fs::create_directories("deck.tif/inside");  // no file can be put in its place
  const auto json = RunReportTool("--json --geotiff deck.grd other.grd");
  EXPECT_EQ(json.status, 1);
  const auto entries = nlohmann::json::parse(json.out);
  // The entry carries the statistics and the error together: the survey was read, and what failed
  // was one of its outputs.
  EXPECT_EQ(entries[0]["readings"], 4);
  EXPECT_TRUE(entries[0].contains("error")) << entries[0].dump();
  EXPECT_FALSE(entries[1].contains("error"));
  const auto stats = RunReportTool("--stats --geotiff deck.grd");
  EXPECT_EQ(stats.status, 1);
  EXPECT_NE(stats.out.find("deck.grd "), std::string::npos) << stats.out;
  const auto report = RunReportTool("--geotiff deck.grd other.grd");
  EXPECT_EQ(report.status, 1);
  // The overview and a page for each survey: a failed GeoTIFF does not take deck.grd out of the
  // report.
  EXPECT_NE(RunCommand("pdfinfo report.pdf").out.find("Pages:           3"), std::string::npos);
  EXPECT_TRUE(fs::exists("other.tif"));
}

// A page and its interpretation page are put in place together: where the second cannot be,
// the old first stays too, so that the two on disk always come from one run.
TEST_F(OutputSafety, APageAndItsInterpretationPageArePutInPlaceTogether) {
  fs::copy_file(HALFCELL_EXAMPLES "/limit.grd", "noise.grd");
  for (const char* format : {"png", "svg"}) {
    SCOPED_TRACE(format);
    const std::string page = std::string("noise.") + format;
    const std::string second = std::string("noise-interpretation.") + format;
    ASSERT_EQ(RunReportTool(std::string("--format ") + format + " noise.grd").status, 0);
    ASSERT_TRUE(fs::is_regular_file(second));
    fs::remove(second);
    fs::create_directories(second + "/inside");  // no file can be put in its place
    std::ofstream(page) << "old";
    const auto run = RunReportTool(std::string("--format ") + format + " noise.grd");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(page), "old");
    EXPECT_TRUE(Hidden().empty());
    fs::remove_all(second);
    ASSERT_EQ(RunReportTool(std::string("--format ") + format + " noise.grd").status, 0);
    EXPECT_NE(ReadFile(page), "old");
    EXPECT_TRUE(fs::is_regular_file(second));
  }
}

TEST_F(OutputSafety, AnOutputThatIsAnInputIsAUsageErrorBeforeAnythingIsWritten) {
  std::ofstream("File_1.raw", std::ios::binary) << "-250\r\n-240\r\n-57328\r\n-57312\r\n";
  std::ofstream("File_2.raw", std::ios::binary) << "-230\r\n-220\r\n-57328\r\n-57312\r\n";
  test::WriteDsaaGrid("deck.grd", {{-100, -300}, {-200, -250}});
  fs::create_directory("sub");
  std::ofstream("deck.TIF") << "not a grid";
  const std::string raw = ReadFile("File_1.raw");
  struct {
    const char* arguments;
    const char* output;
  } const cases[] = {
      {"-o File_1.raw File_1.raw File_2.raw", "File_1.raw"},
      {"-o FILE_1.RAW File_1.raw", "FILE_1.RAW"},  // the same name in another case
      {"-o File_2.grd File_2.raw", "File_2.grd"},  // what the conversion writes and reads
      {"-o DECK.GRD deck.grd", "DECK.GRD"},
      {"--format png -o sub/../deck.grd deck.grd", "sub/../deck.grd"},
      {"--json --geotiff DECK.TIF", "deck.tif"},  // a file that is no grid, named as one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto before = Names();
    const auto run = RunReportTool(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string(c.output) + ": the output would replace the input"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadFile("File_1.raw"), raw);
  }
}

// Starts the tool without waiting for it; its standard error goes to `err`.
pid_t StartReportTool(const std::string& arguments, const std::string& err) {
  const pid_t pid = fork();
  if (pid == 0) {
    // exec puts the tool in the shell's place, so the pid returned is the tool's own and a signal
    // sent to it does not stop at the shell.
    const std::string command = "exec '" HALFCELL_REPORT_BINARY "' " + arguments + " 2>" + err;
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached when the shell could not be started. _exit leaves without running exit handlers or
    // flushing the buffers copied from the test process.
    _exit(127);
  }
  return pid;
}

// An exit gives its status, a death by signal the negative signal number. A tool that catches
// SIGTERM and exits with 128 + 15 gives 143; one killed outright gives -15, so the tests can tell
// the two apart.
int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Waits, with a deadline, until `seen` holds.
bool Until(const std::function<bool()>& seen) {
  // The condition is tried before the clock, so one that already holds costs no wait. After 30
  // seconds the answer is false, and the caller decides what that means.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(OutputSafety, ASignalWhileTheReportIsWrittenLeavesTheOldOneAndNoPrivateFile) {
  // Pages enough that the private file is there for a while.
  std::vector<std::vector<double>> rows(200, std::vector<double>(200));
  for (int r = 0; r < 200; ++r) {
    for (int c = 0; c < 200; ++c) rows[r][c] = -100 - (r * 7 + c * 13) % 400;
  }
  test::WriteDsaaGrid("noise.grd", rows);
  std::string files;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) {
    fs::copy_file("noise.grd", std::string(name) + ".grd");
    files += std::string(" ") + name + ".grd";
  }
  // With several surveys the default output is report.pdf, so this is the file that a finished
  // report would replace.
  std::ofstream("report.pdf") << "the old report";
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const pid_t pid = StartReportTool(files, "err.txt");
    // The private file is the sign that writing has begun; a signal sent sooner would find nothing
    // to remove.
    ASSERT_TRUE(Until([] { return !Hidden().empty(); })) << "no private file was made";
    kill(pid, signal_number);
    EXPECT_EQ(WaitFor(pid), 128 + signal_number);
    EXPECT_EQ(ReadFile("report.pdf"), "the old report");
    EXPECT_EQ(Hidden(), std::set<std::string>{});
  }
}

TEST_F(OutputSafety, ASignalWhileSurveysAreConvertedLeavesNoWorkFile) {
  std::string survey;
  for (int r = 0; r < 127; ++r) {
    for (int c = 0; c < 127; ++c) survey += std::to_string(-100 - (r * 7 + c * 13) % 400) + "\r\n";
    survey += "-57328\r\n";
  }
  survey += "-57312\r\n";
  std::string files;
  for (int i = 1; i <= 60; ++i) {
    const std::string name = "File_" + std::to_string(i) + ".raw";
    std::ofstream(name, std::ios::binary) << survey;
    files += ' ';
    files += name;
  }
  // The redirection is part of the argument string, which StartReportTool hands to a shell; it
  // keeps the JSON out of the test's own output.
  const pid_t pid = StartReportTool("--json" + files + " >/dev/null", "err.txt");
  // Waiting for a grid puts the signal after the tool's start-up, when converting is under way.
  ASSERT_TRUE(Until([] { return fs::exists("File_2.grd"); }));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid), 128 + SIGTERM);
  EXPECT_EQ(Hidden(), std::set<std::string>{});
  for (const std::string& name : Names()) {
    // A conversion's outputs are there whole or not at all; no work file is left.
    EXPECT_NE(fs::path(name).extension(), "") << name;
    if (fs::path(name).extension() == ".grd") {
      // The name alone does not show that a grid is whole, so another program has to open it.
      EXPECT_EQ(RunCommand("gdalinfo " + name + " >/dev/null").status, 0) << name;
    }
  }
}

// The directory held as halfcell's split holds it, for the life of the object.
class SplitHoldingTheDirectory {
 public:
  // The lock belongs to the open directory, and a forked child shares it. O_CLOEXEC closes the
  // child's copy when the shell starts; otherwise the tool would carry the lock along, and Release
  // here would not free it. LOCK_NB makes a directory that is already locked fail the check rather
  // than hang the test.
  SplitHoldingTheDirectory() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  }
  ~SplitHoldingTheDirectory() { Release(); }
  // Closing the descriptor gives up the lock. The -1 lets the destructor call this again after an
  // early release without closing a number that may by then belong to another file.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The exit status once `pid` has ended, or nullopt at the deadline.
std::optional<int> EndOf(pid_t pid) {
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has been reaped, so a
  // tool stuck on the lock ends as nullopt and not as a hung test. The status is coded as in
  // WaitFor.
  if (!Until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

constexpr const char* kWaiting =
    "halfcell-report: waiting for another program writing in this directory\n";

TEST_F(OutputSafety, ASplitInTheDirectoryIsWaitedForWithOneLineThenTheOutputsComeWhole) {
  struct Case {
    const char* what;
    const char* input;
    const char* held_back;  // what must not be there while the split holds the directory
    const char* output;
  };
  const Case cases[] = {
      {"a survey is not converted", "deck.raw", "deck.grd", "deck.pdf"},
      {"a report is not put in place", "deck.grd", "deck.pdf", "deck.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before leaves its deck.pdf, and the check that none is there yet would fail on it.
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    fs::copy_file(fs::path(HALFCELL_EXAMPLES) / c.input, c.input);
    SplitHoldingTheDirectory split;
    const pid_t pid = StartReportTool(c.input, "err.txt");
    // This line shows that the tool has reached the lock. Without it, the missing file below could
    // just mean that the tool had not got that far.
    ASSERT_TRUE(Until([] { return ReadFile("err.txt").find(kWaiting) != std::string::npos; }))
        << ReadFile("err.txt");
    EXPECT_FALSE(fs::exists(c.held_back));
    split.Release();
    EXPECT_EQ(EndOf(pid), 0) << ReadFile("err.txt");
    EXPECT_EQ(RunCommand("gdalinfo deck.grd >/dev/null").status, 0);
    EXPECT_EQ(ReadFile(c.output).rfind("%PDF", 0), 0u);
    const std::string err = ReadFile("err.txt");
    // The message was seen above, so equal first and last positions mean that it occurs once.
    EXPECT_EQ(err.find(kWaiting), err.rfind(kWaiting)) << "the wait is said more than once";
    EXPECT_EQ(Hidden(), std::set<std::string>{});
  }
}

TEST_F(OutputSafety, AnEndingSignalEndsTheWaitForTheDirectoryAndLeavesNothing) {
  for (const char* input : {"deck.raw", "deck.grd"}) {
    SCOPED_TRACE(input);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    fs::copy_file(fs::path(HALFCELL_EXAMPLES) / input, input);
    const std::set<std::string> before = Names();
    SplitHoldingTheDirectory split;
    const pid_t pid = StartReportTool(input, "err.txt");
    ASSERT_TRUE(Until([] { return ReadFile("err.txt").find(kWaiting) != std::string::npos; }));
    kill(pid, SIGTERM);
    // The split is still in scope and holds the lock, so the tool has to leave its wait because of
    // the signal, not because the directory came free.
    const std::optional<int> status = EndOf(pid);
    // At the deadline the tool is still running; it is killed so that it cannot go on to write
    // once the lock is let go.
    if (!status) kill(pid, SIGKILL);
    EXPECT_EQ(status, 128 + SIGTERM);
    std::set<std::string> after = Names();
    // err.txt comes from the shell's redirection, not from the tool.
    after.erase("err.txt");
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace halfcell::report
