// What a later run does with the hidden files and commit records that another left: a record
// is read only as the program writes it (whole, torn by a cut, or foreign), and no record or
// hidden file, however it was made, leads the sweep to change anything but the program's own
// hidden files of a run that has gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_private.h"
#include "platform/files_record.h"
#include "support/checks.h"
#include "support/private_names.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using platform::files_internal::CommitEntry;
using platform::files_internal::ParsedRecord;
using platform::files_internal::ParseRecord;
using platform::files_internal::RecordText;
using test_support::FileBytes;
using test_support::NamesIn;
using State = ParsedRecord::State;

const std::string kGone = test_support::GoneOwner();

std::string Private(const std::string& name, char kind, const std::string& suffix,
                    const std::string& owner = kGone) {
  return "." + name + ".~" + kind + owner + suffix;
}

const std::string kRecord = Private("deck.grd", 'r', "RRRRRR");

TEST(CommitRecordTest, AWholeRecordReadsBackAndEveryCutOfItIsTorn) {
  const std::string long_name(230, 'n');
  const std::vector<CommitEntry> entries = {
      {Private("deck.grd", 'w', "AAAAAA"), "deck.grd", Private("deck.grd", 'k', "BBBBBB"), 120,
       1700000000, ""},
      {Private("deck.dat", 'w', "CCCCCC"), "deck.dat", "", 0, -5, ""},
      {Private("File_1.raw", 'w', "DDDDDD"), "File_1.raw", "File_1.raw.~12~", 7, 3, ""},
      // Longer than a private name holds: the record carries the rest of the name.
      {Private(long_name.substr(0, platform::files_internal::kLongestStem), 'w', "EEEEEE"),
       long_name, "", 1, 1, ""},
  };
  const std::string text = RecordText(entries);
  const ParsedRecord whole = ParseRecord(text, kRecord);
  ASSERT_EQ(whole.state, State::kWhole);
  ASSERT_EQ(whole.entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(whole.entries[i].temporary, entries[i].temporary);
    EXPECT_EQ(whole.entries[i].last, entries[i].last);
    EXPECT_EQ(whole.entries[i].kept, entries[i].kept);
    EXPECT_EQ(whole.entries[i].size, entries[i].size);
    EXPECT_EQ(whole.entries[i].modified, entries[i].modified);
  }
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_EQ(ParseRecord(text.substr(0, cut), kRecord).state, State::kTorn) << cut;
  }
  // A power cut that leaves the length written and the blocks not.
  EXPECT_EQ(ParseRecord(std::string(183, '\0'), kRecord).state, State::kTorn);
  EXPECT_EQ(ParseRecord(std::string(text.size(), '\0'), kRecord).state, State::kTorn);
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string spoilt = text;
    spoilt[at] = static_cast<char>(spoilt[at] ^ 0x20);
    EXPECT_NE(ParseRecord(spoilt, kRecord).state, State::kWhole) << at;
  }
  // Another owner's record cannot speak for these files.
  EXPECT_EQ(
      ParseRecord(text, Private("deck.grd", 'r', "RRRRRR", test_support::LivingOwner())).state,
      State::kForeign);
}

TEST(CommitRecordTest, ARecordNamingAnythingButItsOwnersPrivateFilesIsForeign) {
  const std::string temporary = Private("deck.grd", 'w', "AAAAAA");
  const struct {
    const char* what;
    std::string temporary, last, kept;
  } cases[] = {
      {"a path out of the directory", "../outside.txt", "deck.grd", ""},
      {"an absolute path", "/tmp/outside.txt", "deck.grd", ""},
      {"a survey's name", "deck.raw", "deck.raw", ""},
      {"a private name out of the directory", std::string("./../x.~w") + kGone + "AAAAAA", "x", ""},
      {"another owner's work file", Private("deck.grd", 'w', "AAAAAA", test_support::LivingOwner()),
       "deck.grd", ""},
      {"a kept name as the new file", Private("deck.grd", 'k', "AAAAAA"), "deck.grd", ""},
      {"a name served that is private itself", Private(Private("x", 'w', "AAAAAA"), 'w', "BBBBBB"),
       Private("x", 'w', "AAAAAA"), ""},
      {"more name behind a short stem", temporary, "deck.grd/../../outside.txt", ""},
      {"a path behind the longest stem", Private(std::string(220, 'n'), 'w', "AAAAAA"),
       std::string(220, 'n') + "/../outside.txt", ""},
      {"a kept name out of the directory", temporary, "deck.grd", "../outside.txt"},
      {"an absolute kept name", temporary, "deck.grd", "/etc/passwd"},
      {"a survey as the kept name", temporary, "deck.grd", "deck.raw"},
      {"another name's numbered backup", temporary, "deck.grd", "deck.raw.~1~"},
      {"a backup numbered 0", temporary, "deck.grd", "deck.grd.~0~"},
      {"another name's kept file", temporary, "deck.grd", Private("deck.raw", 'k', "BBBBBB")},
      {"another owner's kept file", temporary, "deck.grd",
       Private("deck.grd", 'k', "BBBBBB", test_support::LivingOwner())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommitEntry good{Private("deck.dat", 'w', "CCCCCC"), "deck.dat", "", 1, 1, ""};
    const std::string text = RecordText({good, {c.temporary, c.last, c.kept, 1, 1, ""}});
    EXPECT_EQ(ParseRecord(text, kRecord).state, State::kForeign);
  }
}

// A directory "site" with a survey and its grid, and a file beside it; each case plants what
// a record or another program could leave there, and a later run sweeps it.
class PlantedFilesTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
  const std::string outside_ = (scratch_.path() / "outside.txt").string();

  void SetUp() override {
    fs::create_directory("site");
    Put("outside.txt", "outside");
    Put("site/deck.raw", "the survey");
    Put("site/deck.grd", "its grid");
  }
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static void PutRecord(const std::string& last, const std::vector<CommitEntry>& entries) {
    Put("site/" + last, RecordText(entries));
  }
  // Every file but the hidden ones in site, with its bytes, and where each link points.
  static std::map<std::string, std::string> Visible() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      const std::string path = entry.path().string();
      if (entry.path().filename().string()[0] == '.') continue;
      if (entry.is_symlink()) {
        files[path] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        files[path] = FileBytes(entry.path());
      }
    }
    return files;
  }
  static std::vector<std::string> Hidden() {
    std::vector<std::string> hidden;
    for (const std::string& name : NamesIn("site")) {
      if (name[0] == '.') hidden.push_back(name);
    }
    return hidden;
  }
  // A later run's sweep of site; what it said on the standard error.
  static std::string Sweep() {
    platform::ForgetSweeps();
    ::testing::internal::CaptureStderr();
    Files().SweepDirectory("site/deck.raw");
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(PlantedFilesTest, NoRecordOrHiddenFileChangesAnythingButTheProgramsOwnFiles) {
  const std::string work = Private("deck.grd", 'w', "AAAAAA");
  const std::string kept = Private("deck.grd", 'k', "BBBBBB");
  const struct {
    const char* what;
    std::function<void()> plant;
    bool said;                         // a line on the standard error about what was left
    std::vector<std::string> remains;  // hidden files after the sweep
  } cases[] = {
      {"the earlier form, with a path out of the directory",
       [&] { Put("site/" + kRecord, std::string("../outside.txt\0deck.raw\0\0", 26)); },
       false,
       {}},
      {"a path out of the directory",
       [&] {
         PutRecord(kRecord, {{"../outside.txt", "deck.raw", "", 7, 0, ""}});
       },
       true,
       {kRecord}},
      {"an absolute path",
       [&] {
         PutRecord(kRecord, {{outside_, "deck.raw", "", 7, 0, ""}});
       },
       true,
       {kRecord}},
      {"a survey's name",
       [&] {
         PutRecord(kRecord, {{"deck.raw", "deck.raw", "", 10, 0, ""}});
       },
       true,
       {kRecord}},
      {"a kept name out of the directory",
       [&] {
         Put("site/" + work, "new grid");
         PutRecord(kRecord, {{work, "deck.grd", "../outside.txt", 8, 0, ""}});
       },
       true,
       {work, kRecord}},
      // As if the new survey file had been put in place, with nothing there before it:
      // undoing the commit would remove the survey.
      {"a survey's name in the private form",
       [&] {
         Put("site/" + work, "new grid");
         PutRecord(kRecord, {{Private("deck.raw", 'w', "CCCCCC"), "deck.raw", "", 10, 0, ""},
                             {work, "deck.grd", "", 8, 0, ""}});
       },
       true,
       {work, kRecord}},
      {"a torn record",
       [&] {
         Put("site/" + work, "new grid");
         fs::create_hard_link("site/deck.grd", "site/" + kept);
         Put("site/" + kRecord, std::string(183, '\0'));
       },
       false,
       {}},
      {"symbolic links of the private shape",
       [&] {
         fs::create_symlink(outside_, "site/" + work);
         fs::create_symlink(outside_, "site/" + kRecord);
       },
       true,
       {work, kRecord}},
      // Its name, and the names inside it, reach the terminal only as printable text.
      {"control sequences in the names",
       [&] {
         PutRecord(Private("\x1b[2J", 'r', "RRRRRR"),
                   {{"\x1b]0;title\x07", "deck.raw", "", 7, 0, ""}});
       },
       true,
       {Private("\x1b[2J", 'r', "RRRRRR")}},
      {"a record of a living run",
       [&] {
         const std::string living = test_support::LivingOwner();
         PutRecord(Private("deck.raw", 'r', "RRRRRR", living),
                   {{Private("deck.raw", 'w', "AAAAAA", living), "deck.raw", "", 10, 0, ""}});
       },
       false,
       {Private("deck.raw", 'r', "RRRRRR", test_support::LivingOwner())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("site");
    SetUp();
    c.plant();
    const auto before = Visible();
    const std::string said = Sweep();
    EXPECT_EQ(Visible(), before);
    EXPECT_EQ(FileBytes(outside_), "outside");
    EXPECT_EQ(FileBytes("site/deck.raw"), "the survey");
    std::vector<std::string> remains = c.remains;
    std::sort(remains.begin(), remains.end());
    EXPECT_EQ(Hidden(), remains);
    EXPECT_EQ(said.find("left as it is") != std::string::npos, c.said) << said;
    for (char byte : said) EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << said;
  }
}

// In a directory where anyone may put files (and only the owner remove them), a record that is
// another user's is never this run's to act on.
TEST_F(PlantedFilesTest, ARecordOfAnotherUserInAStickyDirectoryIsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  fs::permissions("site", fs::perms::all | fs::perms::sticky_bit);
  const std::string kept = Private("deck.grd", 'k', "BBBBBB");
  // Whole and complete: run as this user's, it would remove the kept file.
  Put("site/" + kept, "old grid");
  PutRecord(kRecord, {{Private("deck.grd", 'w', "AAAAAA"), "deck.grd", kept, 8, 0, ""}});
  const uid_t other = 65534;
  ASSERT_EQ(chown(("site/" + kRecord).c_str(), other, other), 0);
  const auto before = Visible();
  const std::string said = Sweep();
  EXPECT_EQ(Visible(), before);
  EXPECT_EQ(Hidden(), (std::vector<std::string>{kept, kRecord}));
  EXPECT_NE(said.find("left as it is: owned by another user"), std::string::npos) << said;
}

// A run cut short after it made a numbered backup leaves the old file at its name and the
// backup beside it; the next run that replaces the file keeps no second copy of it.
TEST_F(PlantedFilesTest, ABackupIsMadeOnlyOfContentTheNewestBackupLacks) {
  Put("site/File_1.raw", "day 1");
  fs::create_hard_link("site/File_1.raw", "site/File_1.raw.~1~");
  Put("site/FILE_2.RAW", "copied");
  Put("site/File_2.raw.~1~", "copied");
  for (const char* name : {"site/File_1.raw", "site/File_2.raw"}) {
    platform::OutputGroup survey(platform::FileService::OldFiles::kNumberedBackup);
    platform::FileHandle handle = Files().CreateOutput(name);
    const std::string bytes = "day 2";
    Files().Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Files().Close(handle);
    survey.Commit();
  }
  EXPECT_EQ(NamesIn("site"), (std::vector<std::string>{"File_1.raw", "File_1.raw.~1~", "File_2.raw",
                                                       "File_2.raw.~1~", "deck.grd", "deck.raw"}));
  EXPECT_EQ(FileBytes("site/File_1.raw.~1~"), "day 1");
  EXPECT_EQ(FileBytes("site/File_2.raw.~1~"), "copied");
  EXPECT_EQ(FileBytes("site/File_2.raw"), "day 2");
}

// A gone run's commit of new files that were linked at their names (no private name on disk):
// complete when every new file is there, and otherwise undone by removing those that were
// linked, told by their bytes; a file at the name that holds other bytes is not the commit's.
TEST_F(PlantedFilesTest, ACommitOfLinkedFilesIsCompletedOrUndoneByTheirBytes) {
  namespace files = platform::files_internal;
  auto entry = [](const std::string& last, const std::string& bytes) {
    return CommitEntry{
        Private(last, 'n', "AAAAAA"),
        last,
        "",
        bytes.size(),
        0,
        files::ContentDigest(files::Digest(files::kDigestStart, bytes.data(), bytes.size())),
        true};
  };
  const struct {
    const char* what;
    const char* grid;  // what is at pair.grd; nullptr for nothing
    const char* xyz;   // at pair.dat
    std::vector<std::string> left;
  } cases[] = {
      {"both linked", "new grid", "new xyz", {"pair.dat", "pair.grd"}},
      {"cut before the second link", "new grid", nullptr, {}},
      {"another file at the first name", "the user's", nullptr, {"pair.grd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.grid != nullptr) Put("site/pair.grd", c.grid);
    if (c.xyz != nullptr) Put("site/pair.dat", c.xyz);
    PutRecord(kRecord, {entry("pair.grd", "new grid"), entry("pair.dat", "new xyz")});
    test_support::MarkRunOf("site", kGone);
    EXPECT_EQ(Sweep(), "");
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    std::vector<std::string> left;
    for (const std::string& name : NamesIn("site")) {
      if (name.starts_with("pair.")) left.push_back(name);
    }
    EXPECT_EQ(left, c.left);
    if (c.grid != nullptr && !c.left.empty()) {
      EXPECT_EQ(FileBytes("site/pair.grd"), c.grid);
    }
    fs::remove("site/pair.grd");
    fs::remove("site/pair.dat");
  }
}

}  // namespace
}  // namespace halfcell
