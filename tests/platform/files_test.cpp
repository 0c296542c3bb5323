// The file service, on the disk (a scratch directory of its own) and in memory: every case
// that both must pass runs over both, so that the tests standing on the in-memory service
// prove something about the real program. Then the cases only the disk has: links, modes,
// other programs changing the directory, a disk that fills, system errors.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "platform/files_errno.h"
#include "platform/run_end.h"
#include "support/checks.h"
#include "support/fake_files.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;
using test_support::FailureOf;
using test_support::FileBytes;
using test_support::NamesIn;

// What another program, or the user, finds on the disk, put there and looked at past the
// service.
struct OnDisk {
  static constexpr const char* kName = "Disk";
  test_support::ScratchDirectory scratch;
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  void MakeDirectory(const std::string& name) { fs::create_directory(name); }
  std::string Bytes(const std::string& name) { return FileBytes(name); }
  // Every file by its path, hidden ones included, directories left out, sorted.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      if (!entry.is_directory()) names.push_back(entry.path().lexically_relative(".").string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct InMemory {
  static constexpr const char* kName = "Memory";
  test_support::FakeFiles files;
  void Put(const std::string& name, const std::string& bytes) { files.Set(name, bytes); }
  void MakeDirectory(const std::string& name) { files.AddDirectory(name); }
  std::string Bytes(const std::string& name) { return files.Get(name); }
  std::vector<std::string> Files() {
    std::vector<std::string> names = files.Names();
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string ReadAll(const std::string& name) {
  platform::FileService& files = platform::Files();
  platform::FileHandle handle = files.OpenInput(name);
  std::string bytes;
  std::uint8_t block[7];
  while (std::size_t got = files.Read(handle, block, sizeof block))
    bytes.append(block, block + got);
  files.Close(handle);
  return bytes;
}

void PutBytes(platform::FileHandle handle, const std::string& bytes) {
  platform::Files().Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size());
}

template <class Service>
class FileServiceTest : public ::testing::Test {
 protected:
  Service service_;
};

struct ServiceName {
  template <class Service>
  static std::string GetName(int) {
    return Service::kName;
  }
};
using Services = ::testing::Types<OnDisk, InMemory>;
TYPED_TEST_SUITE(FileServiceTest, Services, ServiceName);

TYPED_TEST(FileServiceTest, FindsAnExistingFileWhateverTheCaseOfItsName) {
  this->service_.Put("File_1.RAW", "-250\r\n");
  this->service_.MakeDirectory("Sub");
  this->service_.Put("Sub/survey.raw", "x");
  EXPECT_EQ(ReadAll("File_1.raw"), "-250\r\n");
  EXPECT_EQ(ReadAll("FILE_1.raw"), "-250\r\n");
  EXPECT_EQ(ReadAll("Sub/SURVEY.RAW"), "x");
  platform::Files().Delete("file_1.Raw");
  EXPECT_EQ(this->service_.Files(), std::vector<std::string>{"Sub/survey.raw"});
}

TYPED_TEST(FileServiceTest, AnOutputReplacesTheOldFileOnlyWhenClosed) {
  this->service_.Put("File_1.grd", "old grid");
  platform::FileService& files = platform::Files();
  platform::FileHandle handle = files.CreateOutput("File_1.grd");
  PutBytes(handle, "new grid");
  // While it is written, the old file is whole and the new one hides under a private name.
  std::vector<std::string> names = this->service_.Files();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".File_1.grd.", 0), 0u) << names[0];
  EXPECT_EQ(names[1], "File_1.grd");
  EXPECT_EQ(this->service_.Bytes("File_1.grd"), "old grid");
  EXPECT_EQ(files.ListCurrentDirectory().size(), 1u);
  files.Close(handle);
  EXPECT_EQ(this->service_.Files(), std::vector<std::string>{"File_1.grd"});
  EXPECT_EQ(this->service_.Bytes("File_1.grd"), "new grid");

  handle = files.CreateOutput("File_1.grd");
  PutBytes(handle, "unfinished");
  files.Discard(handle);
  EXPECT_EQ(this->service_.Files(), std::vector<std::string>{"File_1.grd"});
  EXPECT_EQ(this->service_.Bytes("File_1.grd"), "new grid");
}

// The capture is at its name while it is written, so what arrived can be seen at any moment;
// a capture already there, in any case, is another transmission and is never replaced.
TYPED_TEST(FileServiceTest, AnOutputInPlaceIsThereFromTheStart) {
  this->service_.Put("10_16_00.TMP", "an older capture");
  EXPECT_EQ(FailureOf([] { platform::Files().CreateInPlace("10_16_00.tmp"); }),
            err::kPathFileAccessError);
  EXPECT_EQ(this->service_.Bytes("10_16_00.TMP"), "an older capture");
  EXPECT_TRUE(platform::Files().Exists("10_16_00.tmp"));
  EXPECT_FALSE(platform::Files().Exists("10_16_01.tmp"));
  platform::FileHandle handle = platform::Files().CreateInPlace("10_16_01.tmp");
  PutBytes(handle, "ZZZ\r\n");
  EXPECT_EQ(this->service_.Files(), (std::vector<std::string>{"10_16_00.TMP", "10_16_01.tmp"}));
  EXPECT_EQ(this->service_.Bytes("10_16_01.tmp"), "ZZZ\r\n");
  platform::Files().Discard(handle);
  EXPECT_EQ(this->service_.Bytes("10_16_01.tmp"), "ZZZ\r\n");
}

// The work file: beside its survey under a name nobody else has, whatever is there already.
TYPED_TEST(FileServiceTest, AScratchFileMeetsNoExistingName) {
  this->service_.Put("SITE1", "unrelated");
  this->service_.MakeDirectory("site2");
  this->service_.MakeDirectory("Sub");
  for (const char* near : {"site1", "site2", "Sub/site3"}) {
    SCOPED_TRACE(near);
    std::string name;
    platform::FileHandle handle = platform::Files().CreateScratch(near, name);
    const fs::path path(name);
    EXPECT_EQ(path.parent_path(), fs::path(near).parent_path());
    EXPECT_EQ(path.filename().string().rfind("." + fs::path(near).filename().string() + ".", 0), 0u)
        << name;
    PutBytes(handle, "work");
    platform::Files().Close(handle);
    EXPECT_EQ(ReadAll(name), "work");
    // Only its own name can have appeared (the disk's work file may have none).
    std::vector<std::string> listed = this->service_.Files();
    std::erase(listed, name);
    EXPECT_EQ(listed, std::vector<std::string>{"SITE1"});
    platform::Files().DeleteScratch(name);
  }
  EXPECT_EQ(this->service_.Bytes("SITE1"), "unrelated");
  EXPECT_EQ(this->service_.Files(), std::vector<std::string>{"SITE1"});
}

TYPED_TEST(FileServiceTest, FailuresHaveTheNumbersOfTheDisk) {
  this->service_.Put("File_1", "work");
  this->service_.MakeDirectory("adir.raw");
  this->service_.MakeDirectory("elsewhere");
  const struct {
    const char* name;
    std::function<void()> op;
    ErrorNumber number;
  } cases[] = {
      {"open a missing file", [] { platform::Files().OpenInput("nothing.raw"); },
       err::kFileNotFound},
      {"delete a missing file", [] { platform::Files().Delete("nothing.raw"); },
       err::kFileNotFound},
      {"open a missing file in a directory",
       [] { platform::Files().OpenInput("elsewhere/nothing.raw"); }, err::kFileNotFound},
      {"open in a missing directory", [] { platform::Files().OpenInput("nodir/survey.raw"); },
       err::kPathNotFound},
      {"create in a missing directory", [] { platform::Files().CreateOutput("nodir/survey.grd"); },
       err::kPathNotFound},
      {"open a directory", [] { platform::Files().OpenInput("ADIR.RAW"); },
       err::kPathFileAccessError},
      {"create over a directory", [] { platform::Files().CreateOutput("adir.raw"); },
       err::kPathFileAccessError},
      // A NUL would cut the name short for the C library and reach another file.
      {"open a name with a NUL",
       [] { platform::Files().OpenInput(std::string("File_1\0.raw", 10)); }, err::kBadFileName},
      {"create a name with a NUL",
       [] { platform::Files().CreateOutput(std::string("File_1\0.grd", 10)); }, err::kBadFileName},
      {"delete a name with a NUL",
       [] { platform::Files().Delete(std::string("File_1\0.$$$", 10)); }, err::kBadFileName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.op), c.number);
  }
  EXPECT_EQ(this->service_.Files(), std::vector<std::string>{"File_1"});
  EXPECT_EQ(this->service_.Bytes("File_1"), "work");
}

TYPED_TEST(FileServiceTest, AHandleUsedAfterItsCloseNeverReachesTheFileOpenedNext) {
  this->service_.Put("a.raw", "a");
  this->service_.Put("b.raw", "b");
  platform::FileService& files = platform::Files();
  platform::FileHandle first = files.OpenInput("a.raw");
  files.Close(first);
  platform::FileHandle second = files.OpenInput("b.raw");  // the C library reuses the number
  const struct {
    const char* name;
    void (*op)(platform::FileHandle);
  } cases[] = {
      {"close", [](platform::FileHandle h) { platform::Files().Close(h); }},
      {"read",
       [](platform::FileHandle h) {
         std::uint8_t b;
         platform::Files().Read(h, &b, 1);
       }},
      {"write",
       [](platform::FileHandle h) {
         const std::uint8_t b = 'x';
         platform::Files().Write(h, &b, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { c.op(first); }), err::kBadFileNameOrNumber);
  }
  std::uint8_t byte = 0;
  ASSERT_EQ(files.Read(second, &byte, 1), 1u);
  EXPECT_EQ(byte, 'b');
  files.Close(second);
  EXPECT_EQ(this->service_.Bytes("b.raw"), "b");
}

TYPED_TEST(FileServiceTest, ListsTheDirectoryWithoutHiddenNamesAndMarksDirectories) {
  this->service_.Put("a.raw", "");
  this->service_.Put(".hidden.raw", "");
  this->service_.MakeDirectory("d.raw");
  std::vector<platform::DirectoryEntry> entries = platform::Files().ListCurrentDirectory();
  std::vector<std::string> listed;
  for (const platform::DirectoryEntry& entry : entries) {
    listed.push_back(entry.name);
    EXPECT_EQ(entry.directory, entry.name == "d.raw") << entry.name;
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a.raw", "d.raw"}));
  EXPECT_GT(platform::Files().FreeBytes(), 0u);
}

// From here on the disk only.
class PosixFilesTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
};

std::vector<std::string> AllNames() { return NamesIn("."); }

// The work file has no name on a file system that can make such a file: nothing enters the
// directory while it is written, read back twice or after its removal, and a handle discarded
// before the close keeps what it wrote until DeleteScratch.
TEST_F(PosixFilesTest, TheWorkFileTakesNoNameInTheDirectory) {
  Put("site1.raw", "survey");
  platform::FileService& files = platform::Files();
  std::string name;
  platform::FileHandle handle = files.CreateScratch("site1", name);
  PutBytes(handle, "first ");
  EXPECT_EQ(AllNames(), std::vector<std::string>{"site1.raw"});
  PutBytes(handle, "work");
  files.Close(handle);
  EXPECT_EQ(ReadAll(name), "first work");
  EXPECT_EQ(ReadAll(name), "first work");
  EXPECT_EQ(AllNames(), std::vector<std::string>{"site1.raw"});
  files.DeleteScratch(name);
  EXPECT_EQ(FailureOf([&] { files.OpenInput(name); }), err::kFileNotFound);
  handle = files.CreateScratch("site1", name);
  PutBytes(handle, "kept");
  files.Discard(handle);
  EXPECT_EQ(ReadAll(name), "kept");
  files.DeleteScratch(name);
  EXPECT_EQ(AllNames(), std::vector<std::string>{"site1.raw"});
}

// An output gets the mode of the file it replaces.
TEST_F(PosixFilesTest, OutputsKeepTheModeOfTheFileTheyReplace) {
  Put("File_1.grd", "old grid");
  chmod("File_1.grd", 0640);
  platform::FileService& files = platform::Files();
  platform::FileHandle handle = files.CreateOutput("File_1.grd");
  PutBytes(handle, "new grid");
  files.Close(handle);
  EXPECT_EQ(fs::status("File_1.grd").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A close that cannot put the output in place (a directory took the name meanwhile) fails and
// removes it.
TEST_F(PosixFilesTest, ACloseThatCannotPutTheOutputInPlaceFailsAndRemovesIt) {
  platform::FileHandle handle = platform::Files().CreateOutput("File_2.grd");
  PutBytes(handle, "lost");
  fs::create_directory("File_2.grd");
  EXPECT_EQ(FailureOf([&] { platform::Files().Close(handle); }), err::kPathFileAccessError);
  EXPECT_EQ(AllNames(), std::vector<std::string>{"File_2.grd"});
  EXPECT_TRUE(fs::is_directory("File_2.grd"));
}

TEST_F(PosixFilesTest, NoOutputIsWrittenThroughALink) {
  Put("target", "precious");
  fs::create_symlink("target", "File_1.grd");
  platform::FileHandle handle = platform::Files().CreateOutput("File_1.grd");
  PutBytes(handle, "output");
  platform::Files().Close(handle);
  EXPECT_FALSE(fs::is_symlink("File_1.grd"));
  EXPECT_EQ(FileBytes("File_1.grd"), "output");
  EXPECT_EQ(FileBytes("target"), "precious");
  // A capture never replaces a link, nor writes through one, dangling or not.
  for (const char* points_to : {"target", "nowhere"}) {
    fs::create_symlink(points_to, "10_16_00.tmp");
    EXPECT_EQ(FailureOf([] { platform::Files().CreateInPlace("10_16_00.tmp"); }),
              err::kPathFileAccessError);
    EXPECT_TRUE(fs::is_symlink("10_16_00.tmp"));
    fs::remove("10_16_00.tmp");
  }
  EXPECT_EQ(FileBytes("target"), "precious");
  EXPECT_FALSE(fs::exists("nowhere"));
  // A dangling link would otherwise create its target wherever it points.
  fs::create_symlink("elsewhere", "File_2.dat");
  handle = platform::Files().CreateOutput("File_2.dat");
  platform::Files().Close(handle);
  EXPECT_FALSE(fs::exists("elsewhere"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("File_2.dat")));
}

// Another program changing the directory between two of ours must be seen, or a file it
// made would be missed or, in a split, a name that differs only in case left beside the new
// file without its backup.
TEST_F(PosixFilesTest, ChangesMadeBehindTheServiceAreSeen) {
  platform::FileService& files = platform::Files();
  files.Close(files.CreateOutput("a.grd"));  // the directory is indexed from here on
  Put("SURVEY.RAW", "-1\r\n");
  EXPECT_EQ(ReadAll("survey.raw"), "-1\r\n");
  Put("B.GRD", "old");
  // Pushes the directory's time off the one the service saw last, which a change by another
  // program within the same clock tick might not do.
  timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ".", times, 0), 0);
  {
    platform::OutputGroup split(platform::FileService::OldFiles::kNumberedBackup);
    files.Close(files.CreateOutput("b.grd"));
    split.Commit();
  }
  fs::remove("SURVEY.RAW");
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("Survey.raw"); }), err::kFileNotFound);
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"a.grd", "b.grd", "b.grd.~1~"}));
  EXPECT_EQ(ReadAll("b.grd.~1~"), "old");
}

// The index is read again for an output at most once between two commits of ours, so each
// commit must allow it anew: a name in another case made behind the service before each of
// several split outputs is replaced by each of them.
TEST_F(PosixFilesTest, EachCommitLetsTheNextOutputSeeChangesMadeBehindTheService) {
  platform::FileService& files = platform::Files();
  files.Close(files.CreateOutput("a.grd"));
  timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};
  for (const char* name : {"b.grd", "c.grd", "d.grd"}) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Put(upper, "old");
    ++times[1].tv_sec;
    ASSERT_EQ(utimensat(AT_FDCWD, ".", times, 0), 0);
    platform::OutputGroup split(platform::FileService::OldFiles::kNumberedBackup);
    files.Close(files.CreateOutput(name));
    split.Commit();
    EXPECT_FALSE(fs::exists(upper)) << upper;
    EXPECT_EQ(ReadAll(std::string(name) + ".~1~"), "old") << name;
  }
}

// A signal noted before an output is synced, or before a group's first rename, abandons it:
// the old files stay whole and no hidden file is left.
TEST_F(PosixFilesTest, AnEndingSignalBeforeTheRenamesKeepsTheOldFiles) {
  Put("a.grd", "old a");
  Put("b.grd", "old b");
  platform::FileService& files = platform::Files();
  platform::FileHandle alone = files.CreateOutput("a.grd");
  PutBytes(alone, "new a");
  platform::NoteEndingSignal(SIGTERM);
  EXPECT_THROW(files.Close(alone), platform::EndingSignal);
  platform::ForgetEndingSignal();
  {
    platform::OutputGroup pair;
    for (const char* name : {"a.grd", "b.grd"}) {
      platform::FileHandle handle = files.CreateOutput(name);
      PutBytes(handle, "new");
      files.Close(handle);
    }
    platform::NoteEndingSignal(SIGTERM);
    EXPECT_THROW(pair.Commit(), platform::EndingSignal);
    platform::ForgetEndingSignal();
  }
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"a.grd", "b.grd"}));
  EXPECT_EQ(ReadAll("a.grd"), "old a");
  EXPECT_EQ(ReadAll("b.grd"), "old b");
}

// A second name of the new file itself (a hard link here, or any name on a file system that
// ignores case) is not one of the files to remove.
TEST_F(PosixFilesTest, ANameThatReachesTheNewFileIsNotRemoved) {
  // Over an older file, so that the new one is written under a private name.
  Put("a.grd", "older");
  platform::FileHandle handle = platform::Files().CreateOutput("a.grd");
  std::vector<std::string> names = AllNames();
  ASSERT_EQ(names.size(), 2u);
  ASSERT_EQ(names[0][0], '.');
  ASSERT_EQ(link(names[0].c_str(), "A.GRD"), 0);
  PutBytes(handle, "new");
  platform::Files().Close(handle);
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"A.GRD", "a.grd"}));
  EXPECT_EQ(FileBytes("a.grd"), "new");
}

TEST_F(PosixFilesTest, AWriteCutShortByTheDiskReturnsItsCountAndTheNextWriteFails) {
  // A file-size limit stands in for a disk that fills in the middle of a block.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  platform::FileService& files = platform::Files();
  platform::FileHandle handle = files.CreateOutput("full.grd");
  const std::uint8_t bytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  std::size_t first = files.Write(handle, bytes, sizeof bytes);
  ErrorNumber second = 0;
  try {
    files.Write(handle, bytes + first, sizeof bytes - first);
  } catch (const Failure& failure) {
    second = failure.number;
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  files.Close(handle);
  EXPECT_EQ(first, 4u);
  EXPECT_EQ(second, err::kDiskFull);
  EXPECT_EQ(FileBytes("full.grd"), "0123");
}

// A FIFO would hold the run for ever.
TEST_F(PosixFilesTest, RefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo("pipe.raw", 0600), 0);
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("PIPE.RAW"); }), err::kPathFileAccessError);
  EXPECT_EQ(FailureOf([] { platform::Files().CreateOutput("pipe.raw"); }),
            err::kPathFileAccessError);
  EXPECT_EQ(AllNames(), std::vector<std::string>{"pipe.raw"});
}

TEST_F(PosixFilesTest, NamesTheCurrentDirectoryInFull) {
  EXPECT_EQ(platform::Files().CurrentDirectory(), fs::current_path().string());
}

TEST(ErrnoMapping, SystemErrorsBecomeErrorNumbers) {
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ENOSPC, 61}, {EDQUOT, 61},  {EIO, 57},          {EROFS, 70},
      {EACCES, 75}, {EPERM, 75},   {EMFILE, 67}, {ENFILE, 67},  {ENAMETOOLONG, 64}, {EISDIR, 75},
      {EXDEV, 75},  {ENOSYS, 75},  {EBADF, 52},  {ETXTBSY, 70}, {EBUSY, 70},        {EFBIG, 61},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ErrorNumberOfErrno(c.error), c.number) << "errno " << c.error;
  }
}

}  // namespace
}  // namespace halfcell
