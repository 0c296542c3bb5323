// The POSIX file service in a temporary directory: names found whatever their case, replaced
// rather than doubled, and system errors turned into the program's error numbers.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files_errno.h"
#include "shell/errors.h"
#include "support/checks.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;
using test_support::FailureOf;

class PosixFilesTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string ReadAll(const std::string& name) {
    platform::FileService& files = platform::Files();
    platform::FileHandle handle = files.OpenInput(name);
    std::string bytes;
    std::uint8_t block[7];
    while (std::size_t got = files.Read(handle, block, sizeof block))
      bytes.append(block, block + got);
    files.Close(handle);
    return bytes;
  }
};

TEST_F(PosixFilesTest, FindsAnExistingFileWhateverTheCaseOfItsName) {
  Put("File_1.RAW", "-250\r\n");
  EXPECT_EQ(ReadAll("File_1.raw"), "-250\r\n");
  EXPECT_EQ(ReadAll("FILE_1.raw"), "-250\r\n");
  fs::create_directory("Sub");
  Put("Sub/survey.raw", "x");
  EXPECT_EQ(ReadAll("Sub/SURVEY.RAW"), "x");
  platform::Files().Delete("file_1.Raw");
  EXPECT_FALSE(fs::exists("File_1.RAW"));
}

TEST_F(PosixFilesTest, CreatingReplacesAFileThatDiffersOnlyInCase) {
  Put("FILE_1.GRD", "old bytes that are longer");
  platform::FileService& files = platform::Files();
  platform::FileHandle handle = files.CreateOutput("File_1.grd");
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  EXPECT_EQ(files.Write(handle, bytes, 3), 3u);
  files.Close(handle);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ReadAll("file_1.grd"), "new");
}

// The names in the scratch directory, hidden ones included, sorted.
std::vector<std::string> AllNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void PutBytes(platform::FileHandle handle, const std::string& bytes) {
  platform::Files().Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size());
}

TEST_F(PosixFilesTest, AnOutputReplacesTheOldFileOnlyWhenClosed) {
  Put("File_1.grd", "old grid");
  chmod("File_1.grd", 0640);
  platform::FileService& files = platform::Files();
  platform::FileHandle handle = files.CreateOutput("File_1.grd");
  PutBytes(handle, "new grid");
  // While it is written, the old file is whole and the new one hides under a private name.
  std::vector<std::string> names = AllNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".File_1.grd.", 0), 0u) << names[0];
  EXPECT_EQ(names[0].size(), std::string(".File_1.grd.XXXXXX").size());
  EXPECT_EQ(Slurp("File_1.grd"), "old grid");
  EXPECT_EQ(files.ListCurrentDirectory().size(), 1u);
  files.Close(handle);
  EXPECT_EQ(AllNames(), std::vector<std::string>{"File_1.grd"});
  EXPECT_EQ(Slurp("File_1.grd"), "new grid");
  EXPECT_EQ(fs::status("File_1.grd").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  handle = files.CreateOutput("file_1.GRD");
  PutBytes(handle, "unfinished");
  files.Discard(handle);
  EXPECT_EQ(AllNames(), std::vector<std::string>{"File_1.grd"});
  EXPECT_EQ(Slurp("File_1.grd"), "new grid");

  // A close that cannot put the output in place (a directory took the name meanwhile) fails
  // and removes it.
  handle = files.CreateOutput("File_2.grd");
  PutBytes(handle, "lost");
  fs::create_directory("File_2.grd");
  EXPECT_EQ(FailureOf([&] { platform::Files().Close(handle); }), err::kPathFileAccessError);
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"File_1.grd", "File_2.grd"}));
  EXPECT_TRUE(fs::is_directory("File_2.grd"));
}

// A link planted at an output name is replaced by the file; what it pointed to is untouched.
TEST_F(PosixFilesTest, NoOutputIsWrittenThroughALink) {
  Put("target", "precious");
  const struct {
    const char* name;
    platform::FileHandle (*create)(const std::string&);
  } cases[] = {
      {"File_1.grd", [](const std::string& n) { return platform::Files().CreateOutput(n); }},
      {"10_16_00.tmp", [](const std::string& n) { return platform::Files().CreateInPlace(n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink("target", c.name);
    platform::FileHandle handle = c.create(c.name);
    PutBytes(handle, "output");
    platform::Files().Close(handle);
    EXPECT_FALSE(fs::is_symlink(c.name));
    EXPECT_EQ(Slurp(c.name), "output");
    EXPECT_EQ(Slurp("target"), "precious");
  }
  // A dangling link would otherwise create its target wherever it points.
  fs::create_symlink("elsewhere", "File_2.dat");
  platform::FileHandle handle = platform::Files().CreateOutput("File_2.dat");
  platform::Files().Close(handle);
  EXPECT_FALSE(fs::exists("elsewhere"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("File_2.dat")));
}

// The capture is at its name while it is written, so what arrived can be seen at any moment.
TEST_F(PosixFilesTest, AnOutputInPlaceIsThereFromTheStart) {
  Put("10_16_00.TMP", "an older capture");
  platform::FileHandle handle = platform::Files().CreateInPlace("10_16_00.tmp");
  PutBytes(handle, "ZZZ\r\n");
  EXPECT_EQ(AllNames(), std::vector<std::string>{"10_16_00.tmp"});
  EXPECT_EQ(Slurp("10_16_00.tmp"), "ZZZ\r\n");
  platform::Files().Discard(handle);
  EXPECT_EQ(Slurp("10_16_00.tmp"), "ZZZ\r\n");
}

// The work file: beside its survey under a name nobody else has, whatever is there already.
TEST_F(PosixFilesTest, AScratchFileMeetsNoExistingName) {
  Put("SITE1", "unrelated");
  fs::create_directory("site2");
  fs::create_directory("Sub");
  for (const char* near : {"site1", "site2", "Sub/site3"}) {
    SCOPED_TRACE(near);
    std::string name;
    platform::FileHandle handle = platform::Files().CreateScratch(near, name);
    const fs::path path(name);
    EXPECT_EQ(path.parent_path(), fs::path(near).parent_path());
    EXPECT_EQ(path.filename().string().rfind("." + fs::path(near).filename().string() + ".", 0), 0u)
        << name;
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    PutBytes(handle, "work");
    platform::Files().Close(handle);
    EXPECT_EQ(ReadAll(name), "work");
    platform::Files().DeleteScratch(name);
    EXPECT_FALSE(fs::exists(name));
  }
  EXPECT_EQ(Slurp("SITE1"), "unrelated");
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"SITE1", "Sub", "site2"}));
}

// Another program changing the directory between two of ours must be seen, or a file it
// made would be missed or a name that differs only in case left beside the new file.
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
  files.Close(files.CreateOutput("b.grd"));
  fs::remove("SURVEY.RAW");
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("Survey.raw"); }), err::kFileNotFound);
  EXPECT_EQ(AllNames(), (std::vector<std::string>{"a.grd", "b.grd"}));
}

// A second name of the new file itself (a hard link here, or any name on a file system that
// ignores case) is not one of the files to remove.
TEST_F(PosixFilesTest, ANameThatReachesTheNewFileIsNotRemoved) {
  platform::FileHandle handle = platform::Files().CreateInPlace("10_16_00.tmp");
  ASSERT_EQ(link("10_16_00.tmp", "10_16_00.TMP"), 0);
  platform::Files().Close(handle);
  handle = platform::Files().CreateInPlace("10_16_00.tmp");
  platform::Files().Close(handle);
  EXPECT_EQ(AllNames(), std::vector<std::string>{"10_16_00.tmp"});
}

TEST_F(PosixFilesTest, MissingFilesAndDirectoriesHaveTheirOwnNumbers) {
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("nothing.raw"); }), err::kFileNotFound);
  EXPECT_EQ(FailureOf([] { platform::Files().Delete("nothing.raw"); }), err::kFileNotFound);
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("nodir/survey.raw"); }), err::kPathNotFound);
  EXPECT_EQ(FailureOf([] { platform::Files().CreateOutput("nodir/survey.grd"); }),
            err::kPathNotFound);
  fs::create_directory("adir.raw");
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("adir.raw"); }), err::kPathFileAccessError);
}

TEST_F(PosixFilesTest, ListsTheDirectoryWithoutHiddenNamesAndMarksDirectories) {
  Put("a.raw", "");
  Put(".hidden.raw", "");
  fs::create_directory("d.raw");
  std::vector<platform::DirectoryEntry> entries = platform::Files().ListCurrentDirectory();
  ASSERT_EQ(entries.size(), 2u);
  for (const platform::DirectoryEntry& entry : entries) {
    EXPECT_EQ(entry.directory, entry.name == "d.raw") << entry.name;
  }
  EXPECT_EQ(platform::Files().CurrentDirectory(), fs::current_path().string());
  EXPECT_GT(platform::Files().FreeBytes(), 0u);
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
  EXPECT_EQ(Slurp("full.grd"), "0123");
}

TEST_F(PosixFilesTest, AHandleUsedAfterItsCloseNeverReachesTheFileOpenedNext) {
  Put("a.raw", "a");
  Put("b.raw", "b");
  platform::FileService& files = platform::Files();
  platform::FileHandle first = files.OpenInput("a.raw");
  files.Close(first);
  platform::FileHandle second = files.OpenInput("b.raw");  // the C library reuses the number
  std::uint8_t byte = 0;
  for (auto op : {+[](platform::FileHandle h) { platform::Files().Close(h); },
                  +[](platform::FileHandle h) {
                    std::uint8_t b;
                    platform::Files().Read(h, &b, 1);
                  },
                  +[](platform::FileHandle h) {
                    const std::uint8_t b = 'x';
                    platform::Files().Write(h, &b, 1);
                  }}) {
    try {
      op(first);
      ADD_FAILURE() << "a closed handle was accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, err::kBadFileNameOrNumber);
    }
  }
  ASSERT_EQ(files.Read(second, &byte, 1), 1u);
  EXPECT_EQ(byte, 'b');
  files.Close(second);
  EXPECT_EQ(Slurp("b.raw"), "b");
}

TEST_F(PosixFilesTest, RefusesNamesThatWouldReachAnotherFileOrNoFileAtAll) {
  // A NUL would cut the name short for the C library; a FIFO would hold the run forever.
  Put("File_1", "work");
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput(std::string("File_1\0.raw", 10)); }),
            err::kBadFileName);
  EXPECT_EQ(FailureOf([] { platform::Files().CreateOutput(std::string("File_1\0.grd", 10)); }),
            err::kBadFileName);
  EXPECT_EQ(FailureOf([] { platform::Files().Delete(std::string("File_1\0.$$$", 10)); }),
            err::kBadFileName);
  EXPECT_EQ(Slurp("File_1"), "work");
  ASSERT_EQ(mkfifo("pipe.raw", 0600), 0);
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("PIPE.RAW"); }), err::kPathFileAccessError);
  EXPECT_EQ(FailureOf([] { platform::Files().CreateOutput("pipe.raw"); }),
            err::kPathFileAccessError);
}

TEST(ErrnoMapping, SystemErrorsBecomeErrorNumbers) {
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ENOSPC, 61},  {EDQUOT, 61}, {EIO, 57},          {EROFS, 70},
      {EACCES, 75}, {EPERM, 75},   {EMFILE, 67},  {ENFILE, 67}, {ENAMETOOLONG, 64}, {EISDIR, 75},
      {EXDEV, 57},  {EBADF, 52},   {ETXTBSY, 70}, {EBUSY, 70},  {EFBIG, 61},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ErrorNumberOfErrno(c.error), c.number) << "errno " << c.error;
  }
}

}  // namespace
}  // namespace halfcell
