// The real file service's guarantees across failures, other runs and letter case: outputs of a
// group go in place together or not at all, a later transmission's files keep the earlier
// ones as numbered backups, hidden files of a run that is gone are cleaned up (its commit
// completed or undone) while a living run's stay, and a name that two files match is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "platform/files.h"
#include "platform/files_record.h"
#include "reception/run_state.h"
#include "support/checks.h"
#include "support/private_names.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using platform::FileService;
using platform::OutputGroup;
using platform::TidyingLater;
using test_support::FailureOf;
using test_support::FileBytes;
using test_support::NamesIn;

class DurableFilesTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static void Write(const std::string& name, const std::string& bytes) {
    platform::FileHandle handle = Files().CreateOutput(name);
    Files().Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Files().Close(handle);
  }
  static std::string ReadAll(const std::string& name) {
    platform::FileHandle handle = Files().OpenInput(name);
    std::string bytes;
    std::uint8_t buffer[256];
    while (std::size_t got = Files().Read(handle, buffer, sizeof buffer)) {
      bytes.append(reinterpret_cast<const char*>(buffer), got);
    }
    Files().Close(handle);
    return bytes;
  }
  static std::vector<std::string> Hidden() {
    std::vector<std::string> hidden;
    for (const std::string& name : NamesIn(".")) {
      if (name[0] == '.') hidden.push_back(name);
    }
    return hidden;
  }
};

TEST_F(DurableFilesTest, AGroupPutsItsOutputsInPlaceTogetherOrNotAtAll) {
  enum class End { kCommit, kSecondRenameFails, kLeftWithoutCommit };
  for (End end : {End::kCommit, End::kSecondRenameFails, End::kLeftWithoutCommit}) {
    SCOPED_TRACE(static_cast<int>(end));
    Put("a.grd", "old grid");
    Put("a.dat", "old xyz");
    ErrorNumber failed = 0;
    {
      OutputGroup pair;
      Write("a.grd", "new grid");
      Write("a.dat", "new xyz");
      // Closed, but not yet in place: the old pair is what anyone else sees.
      EXPECT_EQ(FileBytes("a.grd"), "old grid");
      EXPECT_EQ(FileBytes("a.dat"), "old xyz");
      // The program itself reads what waits (a split converts its survey file so).
      EXPECT_EQ(ReadAll("a.grd"), "new grid");
      if (end == End::kSecondRenameFails) {
        fs::remove("a.dat");
        fs::create_directory("a.dat");
      }
      if (end != End::kLeftWithoutCommit) failed = FailureOf([&] { pair.Commit(); });
    }
    if (end == End::kCommit) {
      EXPECT_EQ(failed, 0);
      EXPECT_EQ(FileBytes("a.grd"), "new grid");
      EXPECT_EQ(FileBytes("a.dat"), "new xyz");
    } else {
      // The grid that the first rename had put in place is the old one again.
      EXPECT_EQ(FileBytes("a.grd"), "old grid");
      if (end == End::kSecondRenameFails) {
        EXPECT_EQ(failed, err::kPathFileAccessError);
        fs::remove("a.dat");
      } else {
        EXPECT_EQ(FileBytes("a.dat"), "old xyz");
      }
    }
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
  }
}

// Commits made while tidying later are in place at once; what they leave to tidy up (their
// records, and the replaced files under their work names) goes when the scope ends, also
// when it ends by a failure.
TEST_F(DurableFilesTest, CommitsThatTidyLaterLeaveNothingOnceTheScopeEnds) {
  // The first round makes new files, the second replaces them and fails after its commits.
  for (bool replaces : {false, true}) {
    SCOPED_TRACE(replaces);
    try {
      TidyingLater tidying;
      for (const char* base : {"b1", "b2", "b3"}) {
        OutputGroup pair;
        Write(std::string(base) + ".grd", replaces ? "new grid" : "grid");
        Write(std::string(base) + ".dat", replaces ? "new xyz" : "xyz");
        pair.Commit();
        EXPECT_EQ(FileBytes(std::string(base) + ".grd"), replaces ? "new grid" : "grid");
      }
      int records = 0;
      int second_names = 0;
      for (const std::string& name : Hidden()) {
        records += name.find(".~r") != std::string::npos;
        // A replaced file waits under the work name of its successor (or a second name of
        // its own where the disk cannot exchange names).
        second_names +=
            name.find(".~k") != std::string::npos || name.find(".~w") != std::string::npos;
      }
      EXPECT_EQ(records, 3);
      EXPECT_EQ(second_names, replaces ? 6 : 0);
      if (replaces) throw std::runtime_error("a failure that unwinds");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    EXPECT_EQ(FileBytes("b3.dat"), replaces ? "new xyz" : "xyz");
  }
}

// A later transmission numbers its surveys from 1 again; what it replaces is kept when it
// differs, under the next free number, and a file it rewrites unchanged makes no backup.
TEST_F(DurableFilesTest, ASplitKeepsDifferingOldFilesAsNumberedBackups) {
  const struct {
    const char* bytes;
    std::vector<std::string> names;
  } days[] = {
      {"day 1", {"File_1.grd", "File_1.raw"}},
      {"day 2", {"File_1.grd", "File_1.raw", "File_1.raw.~1~"}},
      {"day 2", {"File_1.grd", "File_1.raw", "File_1.raw.~1~"}},
      {"day 3", {"File_1.grd", "File_1.raw", "File_1.raw.~1~", "File_1.raw.~2~"}},
  };
  for (const auto& day : days) {
    OutputGroup survey(FileService::OldFiles::kNumberedBackup);
    Write("File_1.raw", day.bytes);
    Write("File_1.grd", "same grid");
    survey.Commit();
    EXPECT_EQ(NamesIn("."), day.names);
    EXPECT_EQ(FileBytes("File_1.raw"), day.bytes);
  }
  EXPECT_EQ(FileBytes("File_1.raw.~1~"), "day 1");
  EXPECT_EQ(FileBytes("File_1.raw.~2~"), "day 2");
  // An earlier survey copied under upper-case names is replaced as well, so it is kept too.
  Put("FILE_2.RAW", "copied from a stick");
  OutputGroup survey(FileService::OldFiles::kNumberedBackup);
  Write("File_2.raw", "day 4");
  survey.Commit();
  EXPECT_EQ(FileBytes("File_2.raw"), "day 4");
  EXPECT_EQ(FileBytes("File_2.raw.~1~"), "copied from a stick");
  EXPECT_FALSE(fs::exists("FILE_2.RAW"));
}

// A second name of the old file under another spelling (a hard link on a disk that keeps
// case) is that same file, not an earlier survey of its own: the split keeps the old content
// as a backup and leaves the user's second name alone.
TEST_F(DurableFilesTest, ASecondNameOfTheOldFileIsNotTakenForAnotherSurvey) {
  Put("File_3.raw", "day 1");
  ASSERT_EQ(link("File_3.raw", "FILE_3.RAW"), 0);
  OutputGroup survey(FileService::OldFiles::kNumberedBackup);
  Write("File_3.raw", "day 2");
  survey.Commit();
  EXPECT_EQ(NamesIn("."), (std::vector<std::string>{"FILE_3.RAW", "File_3.raw", "File_3.raw.~1~"}));
  EXPECT_EQ(FileBytes("File_3.raw"), "day 2");
  EXPECT_EQ(FileBytes("File_3.raw.~1~"), "day 1");
  EXPECT_EQ(FileBytes("FILE_3.RAW"), "day 1");
}

// A record as a run that was stopped in its commit left it; each entry's size and time are
// those of the file named last in it, the new file wherever it is now.
std::string Record(const std::vector<std::vector<std::string>>& entries) {
  std::vector<platform::files_internal::CommitEntry> parsed;
  for (const auto& entry : entries) {
    platform::files_internal::CommitEntry made{entry[0], entry[1], entry[2], 0, 0, ""};
    struct stat info;
    if (lstat(entry[3].c_str(), &info) == 0) {
      made.size = static_cast<std::uint64_t>(info.st_size);
      made.modified = info.st_mtim.tv_sec;
    }
    parsed.push_back(made);
  }
  return platform::files_internal::RecordText(parsed);
}

TEST_F(DurableFilesTest, ALaterRunFinishesWhatAGoneRunLeftAndLeavesALivingRunsFiles) {
  const std::string gone = test_support::GoneOwner();
  const std::string living = test_support::LivingOwner();
  // Killed between the two renames of a.grd and a.dat: the grid is new, the XYZ file old.
  Put("a.grd", "new grid");
  Put(".a.grd.~k" + gone + "AAAAAA", "old grid");
  Put("a.dat", "old xyz");
  Put(".a.dat.~w" + gone + "BBBBBB", "new xyz");
  Put(".a.grd.~r" + gone + "CCCCCC",
      Record({{".a.grd.~w" + gone + "ZZZZZZ", "a.grd", ".a.grd.~k" + gone + "AAAAAA", "a.grd"},
              {".a.dat.~w" + gone + "BBBBBB", "a.dat", "", ".a.dat.~w" + gone + "BBBBBB"}}));
  // Killed after both renames, before the tidying: the commit stands.
  Put("b.grd", "new grid");
  Put("b.dat", "new xyz");
  Put(".b.grd.~k" + gone + "DDDDDD", "old grid");
  Put(".b.grd.~r" + gone + "EEEEEE",
      Record({{".b.grd.~w" + gone + "YYYYYY", "b.grd", ".b.grd.~k" + gone + "DDDDDD", "b.grd"},
              {".b.dat.~w" + gone + "XXXXXX", "b.dat", "", "b.dat"}}));
  // A work file of the run that is gone, one of another boot, one of a living run, and a
  // hidden file that is nobody's business here.
  Put(".c.~w" + gone + "FFFFFF", "work");
  Put(".d.grd.~w" + std::to_string(getpid()) + "_00000000_GGGGGG", "earlier boot");
  Put(".e.grd.~w" + living + "HHHHHH", "being written");
  Put(".profile", "the user's");

  ResetRunState();  // a fresh run sweeps the directory again
  Write("z.grd", "a change in this directory");
  EXPECT_EQ(FileBytes("a.grd"), "old grid");
  EXPECT_EQ(FileBytes("a.dat"), "old xyz");
  EXPECT_EQ(FileBytes("b.grd"), "new grid");
  EXPECT_EQ(FileBytes("b.dat"), "new xyz");
  EXPECT_EQ(Hidden(), (std::vector<std::string>{".e.grd.~w" + living + "HHHHHH", ".profile"}));
  EXPECT_EQ(NamesIn(".").size(), 7u);
}

// A pair whose old files were kept by exchanging names, cut at each point of its commit: the
// old and new files have the same size and time, so only their bytes tell which is where.
TEST_F(DurableFilesTest, AnExchangingCommitCutShortIsUndoneOrCompletedByItsBytes) {
  namespace internal = platform::files_internal;
  const std::string gone = test_support::GoneOwner();
  const std::string grd_work = ".p.grd.~w" + gone + "AAAAAA";
  const std::string dat_work = ".p.dat.~w" + gone + "BBBBBB";
  auto entry = [](const std::string& work, const std::string& last, const std::string& bytes) {
    const std::uint64_t digest =
        internal::Digest(internal::kDigestStart, bytes.data(), bytes.size());
    return internal::CommitEntry{work, last, "", bytes.size(), 0, internal::ContentDigest(digest)};
  };
  struct Case {
    const char* what;
    bool grd_exchanged, dat_exchanged, grd_work_tidied;
    bool completed;
  };
  for (const Case& c : {Case{"before the first exchange", false, false, false, false},
                        Case{"between the exchanges", true, false, false, false},
                        Case{"after both exchanges", true, true, false, true},
                        Case{"half-way through the tidying", true, true, true, true}}) {
    SCOPED_TRACE(c.what);
    Put("p.grd", c.grd_exchanged ? "new grid" : "old grid");
    if (!c.grd_work_tidied) Put(grd_work, c.grd_exchanged ? "old grid" : "new grid");
    Put("p.dat", c.dat_exchanged ? "new xyz!" : "old xyz!");
    Put(dat_work, c.dat_exchanged ? "old xyz!" : "new xyz!");
    Put(".p.grd.~r" + gone + "CCCCCC",
        internal::RecordText(
            {entry(grd_work, "p.grd", "new grid"), entry(dat_work, "p.dat", "new xyz!")}));
    test_support::MarkRunOf(".", gone);
    ResetRunState();
    Write("z.grd", "a change in this directory");
    EXPECT_EQ(FileBytes("p.grd"), c.completed ? "new grid" : "old grid");
    EXPECT_EQ(FileBytes("p.dat"), c.completed ? "new xyz!" : "old xyz!");
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
  }
}

// The leftovers of a gone run are swept where the directory says a run may have left them
// (its mark) or where it was never swept; a directory swept since, without such a mark, is
// not listed at all, so that a hidden file nothing marked stays where it is.
TEST_F(DurableFilesTest, ADirectoryIsSweptOnlyWhereAGoneRunMarkedIt) {
  if (setxattr(".", "user.halfcell.probe", "", 0, 0) != 0)
    GTEST_SKIP() << "no user attributes here: every sweep lists, as the other tests show";
  removexattr(".", "user.halfcell.probe");
  auto marks = [] {
    std::string names(4096, '\0');
    const ssize_t got = listxattr(".", names.data(), names.size());
    names.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::vector<std::string> runs;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
      const std::string name = names.c_str() + at;
      if (name.starts_with("user.halfcell.run.")) runs.push_back(name);
    }
    return runs;
  };
  const std::string first = test_support::GoneOwner();
  Put(".a.grd.~w" + first + "AAAAAA", "left by a run before marks");
  ResetRunState();
  Write("a.grd", "grid");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
  // While the run may leave hidden files, its own mark is there; at its end it goes.
  EXPECT_EQ(marks().size(), 1u);
  ResetRunState();
  EXPECT_EQ(marks(), std::vector<std::string>{});

  const std::string unmarked = test_support::GoneOwner();
  const std::string marked = test_support::GoneOwner();
  Put(".b.grd.~w" + unmarked + "BBBBBB", "nothing marked it");
  Write("b.grd", "grid");
  ResetRunState();
  EXPECT_EQ(Hidden(), std::vector<std::string>{".b.grd.~w" + unmarked + "BBBBBB"});

  Put(".c.grd.~w" + marked + "CCCCCC", "its run marked the directory");
  test_support::MarkRunOf(".", marked);
  Write("c.grd", "grid");
  ResetRunState();
  // The sweep a mark asks for takes every gone run's files, and the mark goes with them.
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
  EXPECT_EQ(marks(), std::vector<std::string>{});
}

// One survey, one file: the exact spelling, or the one case-blind match; two matches and no
// exact one is a name that reaches no single survey.
TEST_F(DurableFilesTest, ANameTwoFilesMatchOnlyByCaseIsNotFound) {
  Put("deck.raw", "lower");
  Put("DECK.RAW", "upper");
  Put("Line.Raw", "only one");
  EXPECT_EQ(FailureOf([] { Files().OpenInput("Deck.raw"); }), err::kFileNotFound);
  EXPECT_EQ(FailureOf([] { Files().Resolve("Deck.RAW", "Deck.raw"); }), err::kFileNotFound);
  EXPECT_EQ(Files().Resolve("DECK.RAW", "DECK.raw"), "DECK.RAW");
  EXPECT_EQ(Files().Resolve("deck.RAW", "deck.raw"), "deck.raw");
  EXPECT_EQ(Files().Resolve("line.RAW", "line.raw"), "Line.Raw");
  EXPECT_EQ(ReadAll("LINE.raw"), "only one");
  EXPECT_EQ(FailureOf([] { Files().Delete("Deck.Raw"); }), err::kFileNotFound);
  EXPECT_EQ(NamesIn(".").size(), 3u);
}

}  // namespace
}  // namespace halfcell
