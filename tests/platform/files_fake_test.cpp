// The in-memory file service that the other subsystems' tests stand on: it must find names
// and fail the way the disk does, or those tests prove nothing about the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ground/errors.h"
#include "support/checks.h"
#include "support/fake_files.h"

namespace halfcell {
namespace {

using test_support::FailureOf;

using test_support::FakeFiles;

std::size_t Put(platform::FileHandle handle, const std::string& bytes) {
  return platform::Files().Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 bytes.size());
}

TEST(FakeFiles, AShortWriteStoresItsPartAndTheNextWriteMeetsTheFailure) {
  FakeFiles files;
  files.write_fault = {.at = 2, .number = err::kDiskFull, .times = 1, .stored = 3};
  platform::FileHandle handle = platform::Files().CreateOutput("File_1.raw");
  EXPECT_EQ(Put(handle, "abc"), 3u);
  EXPECT_EQ(Put(handle, "defgh"), 3u);
  EXPECT_EQ(FailureOf([&] { Put(handle, "gh"); }), err::kDiskFull);
  EXPECT_EQ(Put(handle, "gh"), 2u);  // the fault has been used up
  platform::Files().Close(handle);
  EXPECT_EQ(files.Get("file_1.RAW"), "abcdefgh");
}

TEST(FakeFiles, FaultsRepeatTheirCountThenTheOperationSucceeds) {
  FakeFiles files;
  files.Set("a.raw", "x");
  files.open_fault = {.at = 1, .number = err::kDiskNotReady, .times = 2};
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("a.raw"); }), err::kDiskNotReady);
  EXPECT_EQ(FailureOf([] { platform::Files().OpenInput("a.raw"); }), err::kDiskNotReady);
  platform::Files().Close(platform::Files().OpenInput("a.raw"));

  // Every write from the third on fails.
  files.write_fault = {.at = 3, .number = err::kDeviceIoError, .times = 1000};
  platform::FileHandle handle = platform::Files().CreateOutput("b.raw");
  Put(handle, "1");
  Put(handle, "2");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FailureOf([&] { Put(handle, "3"); }), err::kDeviceIoError);
  platform::Files().Close(handle);
  EXPECT_EQ(files.Get("b.raw"), "12");
}

// What the disk cases in files_test.cpp cannot show: a file another program rewrites keeps the
// spelling it has, and the listing keeps the order in which entries were made, as a directory
// that nothing reorders does.
TEST(FakeFiles, SetKeepsTheSpellingAndTheListingKeepsItsOrder) {
  FakeFiles files;
  files.Set("FILE_1.GRD", "old");
  files.AddDirectory("OLD.RAW");
  files.Set("file_1.grd", "rewritten");
  files.Set("a.raw", "");
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"FILE_1.GRD", "a.raw"}));
  EXPECT_EQ(files.Get("File_1.grd"), "rewritten");
  std::vector<platform::DirectoryEntry> listed = platform::Files().ListCurrentDirectory();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "FILE_1.GRD");
  EXPECT_FALSE(listed[0].directory);
  EXPECT_EQ(listed[1].name, "OLD.RAW");
  EXPECT_TRUE(listed[1].directory);
  EXPECT_EQ(listed[2].name, "a.raw");
}

}  // namespace
}  // namespace halfcell
