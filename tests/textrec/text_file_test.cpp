#include "textrec/text_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ground/failure.h"
#include "support/checks.h"
#include "support/fake_files.h"
#include "support/program_state.h"

namespace halfcell {
namespace {

using test_support::FailureOf;

std::vector<ErrorNumber> handled;
int retries_left = 0;
bool discard_before_retry = false;

// Retries while asked to, otherwise lets the failure travel on.
void RecordingHandler(const Failure& failure) {
  handled.push_back(failure.number);
  if (retries_left > 0) {
    --retries_left;
    if (discard_before_retry) DiscardAllFiles();
    return;
  }
  throw failure;
}

class TextFileTest : public test_support::FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    handled.clear();
    retries_left = 0;
    discard_before_retry = false;
    ArmErrorHandler(RecordingHandler);
  }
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

std::size_t BlockOf(OutputFile::Placement placement) {
  return placement == OutputFile::Placement::kInPlace ? OutputFile::kInPlaceBlock
                                                      : OutputFile::kPrivateBlock;
}

// The column after a long text: a CR anywhere starts the line again, and controls take no
// column, wherever they stand among the lines of 64 that are counted at once.
TEST_F(TextFileTest, ColumnAfterLongTexts) {
  const std::string a(130, 'a'), b(150, 'b');
  const struct {
    std::string text;
    int column;
  } cases[] = {
      {a, 130},
      {a + "\r" + b, 150},
      {std::string(63, 'a') + "\x01" + b, 213},
      {a + "\r\n" + "ccccc", 5},
      {b + "\r" + std::string(64, '\t'), 0},
      {std::string(2 * OutputFile::kPrivateBlock + 10, 'x'), 2 * OutputFile::kPrivateBlock + 10},
  };
  for (const auto& c : cases) {
    OutputFile out("f");
    out.WriteBytes(c.text);
    EXPECT_EQ(out.PrintColumn(), c.column) << c.text.size();
    out.Close();
    EXPECT_EQ(files.Get("f"), c.text);
  }
}

// A file under a private name goes in large blocks, the capture in place in small ones; a
// long text goes in whole blocks, the rest at close.
TEST_F(TextFileTest, WritesWholeBlocksUntilClosed) {
  for (OutputFile::Placement placement :
       {OutputFile::Placement::kWhenClosed, OutputFile::Placement::kInPlace}) {
    const bool in_place = placement == OutputFile::Placement::kInPlace;
    const std::size_t block = BlockOf(placement);
    test_support::FakeFiles disk;
    // A capture is only ever made under a new name.
    if (!in_place) disk.Set("f", "old");
    OutputFile out("f", placement);
    out.WriteBytes(std::string(block - 1, 'x'));
    EXPECT_EQ(disk.write_calls, 0);
    out.WriteBytes("y");
    EXPECT_EQ(disk.write_calls, 1);
    const std::string written_at = in_place ? "f" : ".f.000001";
    EXPECT_EQ(disk.Get(written_at).size(), block);
    if (!in_place) {
      ASSERT_EQ(disk.Names(), (std::vector<std::string>{"f", ".f.000001"}));
      EXPECT_EQ(disk.Get("f"), "old");
    }
    std::string text;
    for (std::size_t i = 0; i < block * 5 / 2; ++i) text += static_cast<char>('a' + i % 26);
    out.WriteBytes(text);
    EXPECT_EQ(disk.write_calls, 3);
    EXPECT_EQ(disk.Get(written_at).size(), 3 * block);
    out.WriteBytes("tail");
    out.Close();
    EXPECT_EQ(disk.write_calls, 4);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"f"});
    EXPECT_EQ(disk.Get("f"), std::string(block - 1, 'x') + "y" + text + "tail");
  }
}

// Whole lines go to the file byte for byte and leave the column at 0, however long they are
// and whatever waits before them; a text of a block or more is one write of its own, and a
// retried one stores every byte once.
TEST_F(TextFileTest, WholeLinesOfAnyLength) {
  const std::size_t block = OutputFile::kPrivateBlock;
  std::string lines;
  for (std::size_t i = 0; lines.size() < 3 * block; ++i) {
    lines += std::string(i % 700, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  const struct {
    std::size_t pending;  // bytes written before, and still in the block
    std::size_t length;   // of the lines
  } cases[] = {{0, 4}, {5, 4}, {block - 3, 8}, {0, block}, {7, block - 1}, {7, 3 * block}};
  for (const bool add_line_end : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pending << " " << c.length << " " << add_line_end);
      test_support::FakeFiles disk;
      disk.write_fault = {.at = 2, .number = err::kDiskNotReady};
      retries_left = 1;
      OutputFile out("f");
      const std::string before(c.pending, 'p');
      out.WriteBytes(before);
      std::string text = lines.substr(0, c.length);
      if (add_line_end) {
        text.resize(text.size() - 2);
        out.WriteLine(text);
        text += "\r\n";
      } else {
        out.WriteWholeLines(text);
      }
      EXPECT_EQ(out.PrintColumn(), 0);
      out.WriteBytes("xy");
      EXPECT_EQ(out.PrintColumn(), 2);
      out.Close();
      EXPECT_EQ(disk.Get("f"), before + text + "xy");
    }
  }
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
  files.Set("f", "old");
  OutputFile out("f");
  out.WriteBytes(std::string(OutputFile::kPrivateBlock, 'a'));
  EXPECT_EQ(FailureOf([&] { out.WriteBytes(std::string(OutputFile::kPrivateBlock, 'b')); }),
            err::kDiskFull);
  EXPECT_EQ(handled, std::vector<ErrorNumber>{err::kDiskFull});
  // The block that failed is gone and nothing more reaches the disk, at close either; the
  // file that lacks it does not replace the old one.
  out.WriteBytes("more");
  out.Close();
  EXPECT_EQ(files.Get("f"), "old");
  EXPECT_EQ(files.Names(), std::vector<std::string>{"f"});
  EXPECT_EQ(files.write_calls, 2);
  EXPECT_EQ(files.open_handles, 0);
}

// What a retry repeats is one call of a platform service: a body of several, which a retry
// would run again from its start, the write that succeeded included, is not accepted.
template <class Body>
concept PerformTakesABody = requires(Body body) {
  Perform(body);
};
struct TwoWrites {
  void operator()() const {
    const std::uint8_t byte = 0;
    platform::Files().Write(0, &byte, 1);
    platform::Files().Write(0, &byte, 1);
  }
};
static_assert(!PerformTakesABody<TwoWrites>);
static_assert(requires(platform::FileService & service, std::string name) {
  Perform(&platform::FileService::Delete, service, name);
});

TEST_F(TextFileTest, RetriedDriveNotReadyStoresEveryByteOnce) {
  files.write_fault = {.at = 2, .number = err::kDiskNotReady, .times = 2};
  retries_left = 2;
  OutputFile out("f");
  std::string text;
  for (std::size_t i = 0; i < 3 * OutputFile::kPrivateBlock; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  out.WriteBytes(text);
  out.Close();
  EXPECT_EQ(files.Get("f"), text);
  EXPECT_EQ(handled, (std::vector<ErrorNumber>{err::kDiskNotReady, err::kDiskNotReady}));
}

// A handler that abandons the file whose write failed and still asks for the retry: the
// write is not tried again on the handle that is gone, and the old file stays.
TEST_F(TextFileTest, AFileAbandonedByTheHandlerTakesNoRetriedWrite) {
  files.Set("f", "old");
  files.write_fault = {.at = 2, .number = err::kDiskNotReady};
  retries_left = 1;
  discard_before_retry = true;
  OutputFile out("f");
  out.WriteBytes(std::string(3 * OutputFile::kPrivateBlock, 'a'));
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(handled, std::vector<ErrorNumber>{err::kDiskNotReady});
  EXPECT_EQ(files.write_calls, 2);
  EXPECT_EQ(files.Get("f"), "old");
  EXPECT_EQ(files.Names(), std::vector<std::string>{"f"});
  EXPECT_EQ(files.open_handles, 0);
}

TEST_F(TextFileTest, AFailedOutputLeavesTheOldFileButTheCaptureKeepsWhatReachedTheDisk) {
  for (OutputFile::Placement placement :
       {OutputFile::Placement::kWhenClosed, OutputFile::Placement::kInPlace}) {
    test_support::FakeFiles disk;
    bool in_place = placement == OutputFile::Placement::kInPlace;
    // A capture is only ever made under a new name.
    if (!in_place) disk.Set("f", "old");
    disk.write_fault = {.at = 1, .number = err::kDeviceIoError, .stored = 10};
    OutputFile out("f", placement);
    EXPECT_EQ(FailureOf([&] { out.WriteBytes(std::string(BlockOf(placement), 'z')); }),
              err::kDeviceIoError);
    out.AbandonFile();
    EXPECT_EQ(disk.Get("f"), in_place ? std::string(10, 'z') : "old");
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"f"});
    EXPECT_EQ(disk.open_handles, 0);
  }
}

TEST_F(TextFileTest, OpenFilesAreClosedAllAtOnce) {
  files.Set("b", "read");
  OutputFile out("a");
  InputFile in("b");
  PrintString(out, "kept", Separator::kLineEnd);
  CloseAllFiles();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(in.IsOpen());
  EXPECT_EQ(files.open_handles, 0);
  EXPECT_EQ(files.Get("a"), "kept\r\n");
}

// The end of a run by a failure or a signal: nothing half written takes the place of a good
// file, the work file goes, and the capture keeps even what was still in its buffer.
TEST_F(TextFileTest, DiscardingAllFilesPutsNoOutputInPlace) {
  files.Set("File_1.grd", "old grid");
  files.Set("File_1.raw", "survey");
  OutputFile grid("File_1.grd");
  OutputFile capture("10_16_00.tmp", OutputFile::Placement::kInPlace);
  ScratchFile work("File_1");
  OutputFile work_out(work);
  InputFile survey("File_1.raw");
  PrintString(grid, "new grid", Separator::kLineEnd);
  PrintString(capture, "ZZZ", Separator::kLineEnd);
  PrintString(work_out, "work", Separator::kLineEnd);
  DiscardAllFiles();
  EXPECT_FALSE(grid.IsOpen() || capture.IsOpen() || work_out.IsOpen() || survey.IsOpen());
  EXPECT_EQ(files.open_handles, 0);
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"File_1.grd", "File_1.raw", "10_16_00.tmp"}));
  EXPECT_EQ(files.Get("File_1.grd"), "old grid");
  EXPECT_EQ(files.Get("10_16_00.tmp"), "ZZZ\r\n");
  EXPECT_EQ(files.removed_scratch["file_1"], "");
  CloseAllFiles();  // nothing left registered
}

TEST_F(TextFileTest, ScopeLeftWithoutACloseDiscardsQuietly) {
  files.Set("a", "old");
  {
    OutputFile out("a");
    PrintString(out, "unfinished", Separator::kJoin);
    OutputFile capture("c", OutputFile::Placement::kInPlace);
    PrintString(capture, "received", Separator::kJoin);
  }
  EXPECT_EQ(files.Get("a"), "old");
  EXPECT_EQ(files.Get("c"), "received");
  EXPECT_EQ(files.Names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(files.open_handles, 0);
  files.write_fault = {.at = 1, .number = err::kDeviceIoError};
  {
    OutputFile capture("b", OutputFile::Placement::kInPlace);
    PrintString(capture, "lost", Separator::kJoin);
  }
  EXPECT_EQ(files.Get("b"), "");
  EXPECT_EQ(files.open_handles, 0);
  EXPECT_TRUE(handled.empty());
  CloseAllFiles();  // nothing left registered
}

// The work file: a hidden name of its own beside the survey, whatever else is there, read back
// under that name and gone on every way out.
TEST_F(TextFileTest, AScratchFileNeverMeetsAnotherFileAndAlwaysGoes) {
  files.Set("SITE1", "unrelated");
  files.AddDirectory("site2");
  files.AddDirectory("sub");
  const struct {
    const char* near;
    const char* name;
  } cases[] = {
      {"site1", ".site1.000001"}, {"site2", ".site2.000002"}, {"sub/site3", "sub/.site3.000003"}};
  for (const auto& [near, name] : cases) {
    ScratchFile work(near);
    EXPECT_EQ(work.Name(), name);
    OutputFile out(work);
    PrintString(out, near, Separator::kLineEnd);
    out.Close();
    InputFile in(work.Name());
    EXPECT_EQ(ReadTextField(in), near);
    in.Close();
    work.Remove();
    EXPECT_EQ(files.removed_scratch[near], std::string(near) + "\r\n");
  }
  {
    ScratchFile work("site1");
    OutputFile out(work);
    EXPECT_EQ(files.Names().size(), 2u);
  }
  {
    ScratchFile work("site1");
    CloseAllFiles();
  }
  EXPECT_EQ(files.Names(), std::vector<std::string>{"SITE1"});
  EXPECT_EQ(files.Get("SITE1"), "unrelated");
  EXPECT_EQ(files.open_handles, 0);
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
