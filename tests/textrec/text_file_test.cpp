#include "textrec/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/failure.h"
#include "support/fake_files.h"
#include "support/checks.h"

namespace halfcell {
namespace {

using test_support::FailureOf;

std::vector<ErrorNumber> handled;
int retries_left = 0;

// Retries while asked to, otherwise lets the failure travel on.
void RecordingHandler(const Failure& failure) {
  handled.push_back(failure.number);
  if (retries_left > 0) {
    --retries_left;
    return;
  }
  throw failure;
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handled.clear();
    retries_left = 0;
    ArmReceptionErrorHandler(RecordingHandler);
  }
  void TearDown() override { ResetErrorHandlingForTest(); }
  test_support::FakeFiles files;
};

TEST_F(TextFileTest, LinesColumnAndReadBack) {
  OutputFile out("Grid.DAT");
  PrintNumber(out, 12, Separator::kZone);
  PrintNumber(out, -312, Separator::kLineEnd);
  out.WriteBytes("ab\rc");
  EXPECT_EQ(out.PrintColumn(), 1);
  out.WriteBytes("\n\x01");
  EXPECT_EQ(out.PrintColumn(), 1);
  PrintString(out, "", Separator::kLineEnd);
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(files.Get("grid.dat"), " 12 " + std::string(10, ' ') + "-312 \r\nab\rc\n\x01\r\n");

  InputFile in("GRID.dat");
  EXPECT_EQ(ReadNumberField(in), 12.0f);
  EXPECT_EQ(ReadNumberField(in), -312.0f);
  EXPECT_EQ(ReadLine(in), "ab");
  in.Close();
  EXPECT_EQ(files.open_handles, 0);
}

TEST_F(TextFileTest, WritesWholeBlocksOf512) {
  OutputFile out("f");
  out.WriteBytes(std::string(511, 'x'));
  EXPECT_EQ(files.write_calls, 0);
  out.WriteBytes("y");
  EXPECT_EQ(files.write_calls, 1);
  EXPECT_EQ(files.Get("f").size(), 512u);
  out.WriteBytes("tail");
  out.Close();
  EXPECT_EQ(files.write_calls, 2);
  EXPECT_EQ(files.Get("f"), std::string(511, 'x') + "ytail");
}

TEST_F(TextFileTest, ShortWriteGoesOnWithTheRest) {
  files.short_write = {.at = 1, .stored = 100};
  OutputFile out("f");
  out.WriteBytes(std::string(600, 'q'));
  out.Close();
  EXPECT_EQ(files.Get("f"), std::string(600, 'q'));
  EXPECT_TRUE(handled.empty());
}

TEST_F(TextFileTest, WriteThatStoresNothingIsDiskFull) {
  files.short_write = {.at = 2, .stored = 0};
  OutputFile out("f");
  out.WriteBytes(std::string(512, 'a'));
  EXPECT_EQ(FailureOf([&] { out.WriteBytes(std::string(512, 'b')); }), err::kDiskFull);
  EXPECT_EQ(handled, std::vector<ErrorNumber>{err::kDiskFull});
  // The block that failed is gone and nothing more reaches the disk, at close either.
  out.WriteBytes("more");
  out.Close();
  EXPECT_EQ(files.Get("f"), std::string(512, 'a'));
  EXPECT_EQ(files.write_calls, 2);
  EXPECT_EQ(files.open_handles, 0);
}

TEST_F(TextFileTest, RetriedDriveNotReadyStoresEveryByteOnce) {
  files.write_fault = {.at = 2, .number = err::kDiskNotReady, .times = 2};
  retries_left = 2;
  OutputFile out("f");
  std::string text;
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('a' + i % 26);
  out.WriteBytes(text);
  out.Close();
  EXPECT_EQ(files.Get("f"), text);
  EXPECT_EQ(handled, (std::vector<ErrorNumber>{err::kDiskNotReady, err::kDiskNotReady}));
}

TEST_F(TextFileTest, FailureAfterAShortWriteKeepsWhatReachedTheDisk) {
  files.write_fault = {.at = 1, .number = err::kDeviceIoError, .stored = 10};
  OutputFile out("f");
  EXPECT_EQ(FailureOf([&] { out.WriteBytes(std::string(512, 'z')); }), err::kDeviceIoError);
  out.AbandonFile();
  EXPECT_EQ(files.Get("f"), std::string(10, 'z'));
}

TEST_F(TextFileTest, OpenFilesAreClosedAllAtOnce) {
  OutputFile out("a");
  InputFile in("a");
  PrintString(out, "kept", Separator::kLineEnd);
  CloseAllFiles();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(in.IsOpen());
  EXPECT_EQ(files.open_handles, 0);
  EXPECT_EQ(files.Get("a"), "kept\r\n");
}

TEST_F(TextFileTest, DestructionClosesQuietlyAndKeepsWhatWasPrinted) {
  {
    OutputFile out("a");
    PrintString(out, "unclosed", Separator::kJoin);
  }
  EXPECT_EQ(files.Get("a"), "unclosed");
  EXPECT_EQ(files.open_handles, 0);
  files.write_fault = {.at = 1, .number = err::kDeviceIoError};
  {
    OutputFile out("b");
    PrintString(out, "lost", Separator::kJoin);
  }
  EXPECT_EQ(files.open_handles, 0);
  CloseAllFiles();  // nothing left registered
}

TEST_F(TextFileTest, MissingFileAndDelete) {
  EXPECT_EQ(FailureOf([] { InputFile in("nothing.raw"); }), err::kFileNotFound);
  EXPECT_EQ(FailureOf([] { DeleteFile("nothing.raw"); }), err::kFileNotFound);
  files.Set("x.raw", "1");
  DeleteFile("X.RAW");
  EXPECT_FALSE(files.Exists("x.raw"));
}

TEST_F(TextFileTest, EndOfFileCharacterEndsTheData) {
  files.Set("s.raw",
            "-250\r\n-57312\r\n\x1a"
            "garbage\r\n");
  InputFile in("s.raw");
  EXPECT_EQ(ReadTextField(in), "-250");
  EXPECT_EQ(ReadTextField(in), "-57312");
  EXPECT_TRUE(AtEnd(in));
}

}  // namespace
}  // namespace halfcell
