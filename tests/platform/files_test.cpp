// The POSIX file service in a temporary directory: names found whatever their case, replaced
// rather than doubled, and system errors turned into the program's error numbers.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
