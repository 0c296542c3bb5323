// The steps of a commit, each on its own, on the disk (a scratch directory): how Stage keeps
// each old file, what Record writes, that PutInPlace and Tidy leave only the new files, and that
// Undo after a failing step puts every old file back and leaves nothing of the commit.
#include "platform/files_commit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files_private.h"
#include "platform/files_record.h"
#include "support/checks.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;
using platform::FileService;
using platform::files_internal::CaseIndex;
using platform::files_internal::CommitStep;
using platform::files_internal::GroupCommit;
using platform::files_internal::Staged;
using test_support::FailureOf;
using test_support::FileBytes;
using test_support::NamesIn;
using Keep = CommitStep::Keep;
namespace files = platform::files_internal;

std::uint64_t DigestOf(const std::string& bytes) {
  return files::Digest(files::kDigestStart, bytes.data(), bytes.size());
}

void Write(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// An output written under its private name, as the service stages it.
Staged Named(const std::string& name, const std::string& bytes) {
  std::string path;
  const int fd = files::CreatePrivate(files::Split(name), 0666, path);
  EXPECT_GE(fd, 0);
  Write(fd, bytes);
  return {path, name, fd, DigestOf(bytes), false};
}

// An output without a name, as the service stages one whose name was free.
Staged Unnamed(const std::string& name, const std::string& bytes) {
  const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  EXPECT_GE(fd, 0);
  Write(fd, bytes);
  return {files::PrivateName(files::Split(name), files::kLinkedKind), name, fd, DigestOf(bytes),
          true};
}

void Put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::vector<std::string> HiddenNames() {
  std::vector<std::string> hidden;
  for (const std::string& name : NamesIn(".")) {
    if (name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

// The names an unnamed output goes by in its record: of the exact private form, this
// process's, and apart for every number up to the largest.
TEST(NumberedPrivateNames, AreOfThePrivateFormAndApart) {
  std::vector<std::string> names;
  for (unsigned number : {0u, 1u, 2u, 61u, 62u, 3843u, 3844u, 4294967295u}) {
    const std::string name = files::NumberedPrivateName({"", "a.grd"}, files::kLinkedKind, number);
    const auto owner = files::OwnerOf(name);
    ASSERT_TRUE(owner.has_value()) << name;
    EXPECT_EQ(owner->kind, files::kLinkedKind);
    EXPECT_EQ(owner->pid, getpid());
    EXPECT_EQ(files::ServedStem(name), "a.grd");
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

class CommitStepsTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
  CaseIndex index_;
};

TEST_F(CommitStepsTest, StageKeepsEachOldFileAsItsCommitNeeds) {
  const struct {
    const char* what;
    const char* old;  // nullptr: nothing at the name
    FileService::OldFiles old_files;
    bool alone;
    bool unnamed;
    Keep keep;
    const char* kept;  // the old file's second name: "" none, "." a private one
  } cases[] = {
      {"a new name", nullptr, FileService::OldFiles::kReplaced, false, true, Keep::kNothing, ""},
      {"replaced in a pair", "old", FileService::OldFiles::kReplaced, false, false, Keep::kExchange,
       ""},
      {"replaced alone", "old", FileService::OldFiles::kReplaced, true, false, Keep::kNothing, ""},
      {"an earlier day's file", "old", FileService::OldFiles::kNumberedBackup, true, false,
       Keep::kLink, "a.grd.~1~"},
      {"rewritten with its own bytes", "new", FileService::OldFiles::kNumberedBackup, true, false,
       Keep::kLink, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("a.grd");
    if (c.old != nullptr) Put("a.grd", c.old);
    std::vector<Staged> staged = {c.unnamed ? Unnamed("a.grd", "new") : Named("a.grd", "new")};
    if (!c.alone) staged.push_back(Unnamed("a.dat", "xyz"));
    GroupCommit commit(std::move(staged), c.old_files, index_);
    commit.Stage();
    const CommitStep& step = commit.steps().front();
    EXPECT_EQ(step.keep, c.keep);
    EXPECT_EQ(step.entry.linked, c.unnamed);
    // An exchanged or linked file is told by its bytes; a renamed one by its size and time.
    EXPECT_EQ(step.entry.content.empty(), c.keep != Keep::kExchange && !c.unnamed);
    const std::string kept = step.entry.kept;
    if (std::string(c.kept) == ".") {
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(files::OwnerOf(kept)->kind, files::kKeptKind) << kept;
    } else {
      EXPECT_EQ(kept, c.kept);
    }
    if (!kept.empty()) {
      EXPECT_EQ(FileBytes(kept), c.old);
    }
    // Undone at once, every second name goes and the old file stays.
    commit.Undo();
    EXPECT_EQ(HiddenNames(), std::vector<std::string>{});
    if (c.old != nullptr) {
      EXPECT_EQ(FileBytes("a.grd"), c.old);
    }
    EXPECT_FALSE(fs::exists("a.grd.~1~"));
  }
}

TEST_F(CommitStepsTest, TheRecordNamesEveryStepAndReadsBackWhole) {
  Put("a.grd", "old grid");
  GroupCommit commit({Named("a.grd", "new grid"), Unnamed("a.dat", "new xyz")},
                     FileService::OldFiles::kReplaced, index_);
  commit.Stage();
  commit.Record();
  const std::string record = commit.record();
  ASSERT_FALSE(record.empty());
  const files::ParsedRecord parsed = files::ParseRecord(FileBytes(record), record);
  ASSERT_EQ(parsed.state, files::ParsedRecord::State::kWhole);
  ASSERT_EQ(parsed.entries.size(), 2u);
  EXPECT_EQ(parsed.entries[0].last, "a.grd");
  EXPECT_EQ(parsed.entries[0].content, files::ContentDigest(DigestOf("new grid")));
  EXPECT_FALSE(parsed.entries[0].linked);
  EXPECT_EQ(parsed.entries[1].last, "a.dat");
  EXPECT_TRUE(parsed.entries[1].linked);
  EXPECT_EQ(parsed.entries[1].size, 7u);
  commit.Undo();
  EXPECT_EQ(NamesIn("."), std::vector<std::string>{"a.grd"});
}

TEST_F(CommitStepsTest, PutInPlaceAndTidyLeaveOnlyTheNewFiles) {
  Put("a.grd", "old grid");
  GroupCommit commit({Named("a.grd", "new grid"), Unnamed("a.dat", "new xyz")},
                     FileService::OldFiles::kReplaced, index_);
  commit.Stage();
  commit.Record();
  commit.Sync();
  ASSERT_TRUE(commit.PutInPlace());
  EXPECT_EQ(FileBytes("a.grd"), "new grid");
  EXPECT_EQ(FileBytes("a.dat"), "new xyz");
  // Until the tidying, the old grid waits under the new one's private name, with the record.
  const std::string old_at = commit.steps()[0].entry.temporary;
  EXPECT_EQ(FileBytes(old_at), "old grid");
  EXPECT_EQ(HiddenNames().size(), 2u);
  std::vector<std::string> later;
  commit.Tidy(&later);
  EXPECT_EQ(later, (std::vector<std::string>{commit.record(), old_at}));
  EXPECT_EQ(HiddenNames().size(), 2u);
  for (const std::string& path : later) fs::remove(path);
  EXPECT_EQ(NamesIn("."), (std::vector<std::string>{"a.dat", "a.grd"}));
}

// The second output cannot go in place (a directory took its name after the stage): the first,
// already exchanged, is put back, and nothing of the commit is left.
TEST_F(CommitStepsTest, AFailingPutIsUndoneWithEverythingBeforeIt) {
  Put("a.grd", "old grid");
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    GroupCommit commit(
        {Named("a.grd", "new grid"), unnamed ? Unnamed("a.dat", "xyz") : Named("a.dat", "xyz")},
        FileService::OldFiles::kReplaced, index_);
    commit.Stage();
    commit.Record();
    commit.Sync();
    fs::create_directory("a.dat");
    Put("a.dat/inside", "");
    EXPECT_NE(FailureOf([&] { commit.PutInPlace(); }), 0);
    EXPECT_EQ(FileBytes("a.grd"), "old grid");
    EXPECT_EQ(NamesIn("."), (std::vector<std::string>{"a.dat", "a.grd"}));
    EXPECT_TRUE(fs::is_directory("a.dat"));
    fs::remove_all("a.dat");
  }
}

// A file that takes a new output's name after the stage (another program's) is replaced as a
// rename would replace it, but never where it would have become a numbered backup: that commit
// fails and leaves it.
TEST_F(CommitStepsTest, ANameTakenBeforeTheLinkIsReplacedOnlyWhereNothingIsKept) {
  for (const auto old_files :
       {FileService::OldFiles::kReplaced, FileService::OldFiles::kNumberedBackup}) {
    const bool backups = old_files == FileService::OldFiles::kNumberedBackup;
    SCOPED_TRACE(backups ? "numbered backups" : "replaced");
    GroupCommit commit({Unnamed("a.grd", "new grid"), Unnamed("a.dat", "new xyz")}, old_files,
                       index_);
    commit.Stage();
    commit.Record();
    commit.Sync();
    Put("a.dat", "another program's");
    if (backups) {
      EXPECT_NE(FailureOf([&] { commit.PutInPlace(); }), 0);
      EXPECT_EQ(NamesIn("."), std::vector<std::string>{"a.dat"});
      EXPECT_EQ(FileBytes("a.dat"), "another program's");
    } else {
      ASSERT_TRUE(commit.PutInPlace());
      commit.Tidy(nullptr);
      EXPECT_EQ(NamesIn("."), (std::vector<std::string>{"a.dat", "a.grd"}));
      EXPECT_EQ(FileBytes("a.dat"), "new xyz");
    }
    fs::remove("a.dat");
    fs::remove("a.grd");
  }
}

}  // namespace
}  // namespace halfcell
