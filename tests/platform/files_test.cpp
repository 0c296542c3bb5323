// The POSIX file service in a temporary directory: names found whatever their case, replaced
// rather than doubled, and system errors turned into the program's error numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/files_errno.h"
#include "shell/errors.h"

namespace halfcell {
namespace {

namespace fs = std::filesystem;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halfcell-files-XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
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
    while (std::size_t got = files.Read(handle, block, sizeof block)) bytes.append(block, block + got);
    files.Close(handle);
    return bytes;
  }
  static ErrorNumber FailureOf(void (*op)()) {
    try {
      op();
    } catch (const Failure& failure) {
      return failure.number;
    }
    return 0;
  }
  std::string dir_;
  fs::path old_;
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
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("nodir/survey.raw"); }),
            err::kPathNotFound);
  EXPECT_EQ(FailureOf([] { platform::Files().CreateOutput("nodir/survey.grd"); }),
            err::kPathNotFound);
  fs::create_directory("adir.raw");
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("adir.raw"); }),
            err::kPathFileAccessError);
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

TEST(ErrnoMapping, SystemErrorsBecomeErrorNumbers) {
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ENOSPC, 61}, {EDQUOT, 61}, {EIO, 57},
      {EROFS, 70},  {EACCES, 75},  {EPERM, 75},  {EMFILE, 67}, {ENFILE, 67},
      {ENAMETOOLONG, 64}, {EISDIR, 75}, {EXDEV, 57},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ErrorNumberOfErrno(c.error), c.number) << "errno " << c.error;
  }
}

}  // namespace
}  // namespace halfcell
