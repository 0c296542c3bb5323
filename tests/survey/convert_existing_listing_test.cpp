// The listing of survey files on the screen: the path line, entries of 18 columns four to a
// row, the line ends after them, the free-space row, and the failure when nothing matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ground/errors.h"
#include "ground/failure.h"
#include "shell/console_operations.h"
#include "shell/list_files.h"
#include "support/checks.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/program_state.h"

namespace halfcell {
namespace {

using test_support::TrimmedRow;

using test_support::ConsoleFakes;
using test_support::FakeFiles;

// Pads to the 18 columns of one place; an empty name gives a blank place. The name must not exceed
// 18 characters, or the unsigned difference wraps and the string constructor throws.
std::string File(const std::string& name) { return name + std::string(18 - name.size(), ' '); }

class ListFilesTest : public test_support::FreshRunTest {
 protected:
  // As a member it is built before SetUp and destroyed after TearDown, so both resets run with the
  // fakes in place.
  ConsoleFakes fakes;
};

// Seven names are set and four match: the pattern ignores case and takes a directory, but not a
// name starting with a point, nor "raw", which has no extension. The four entries fill 4 * 18 = 72
// columns, and the free space moves down to row 4.
TEST_F(ListFilesTest, FourMatchesFillOneRowAndLeaveAnEmptyRowBeforeTheFreeSpace) {
  FakeFiles files;
  files.Set("File_2.raw", "");
  files.Set("notes.txt", "");
  files.Set("a.RAW", "");
  files.AddDirectory("old.raw");
  files.Set(".hidden.raw", "");
  files.Set("File_1.Raw", "");
  files.Set("raw", "");
  ListFiles("*.raw");
  EXPECT_EQ(TrimmedRow(1), "/survey");
  // In the directory's own order, upper-cased, the directory marked.
  EXPECT_EQ(TrimmedRow(2), "FILE_2  .RAW      A       .RAW      OLD     .RAW<DIR> FILE_1  .RAW");
  EXPECT_EQ(TrimmedRow(3), "");
  EXPECT_EQ(TrimmedRow(4), " 1234567 Bytes free");
  EXPECT_EQ(TheScreen().CursorRow(), 5);
  EXPECT_EQ(TheScreen().CursorColumn(), 1);
}

TEST_F(ListFilesTest, EntriesStandInFourColumnsAndTheFreeSpaceRowFollows) {
  struct Case {
    int matches;
    int free_space_row;
  };
  // The free-space row is 3 + matches / 4 in whole numbers: 8 entries fill rows 2 and 3, leave row
  // 4 empty and give 5, while a ninth goes into row 4 and also gives 5.
  for (Case c : std::vector<Case>{{1, 3}, {3, 3}, {5, 4}, {8, 5}, {9, 5}}) {
    SCOPED_TRACE(c.matches);
    FakeFiles directory;
    ClearScreen();
    for (int i = 1; i <= c.matches; ++i)
      directory.Set(std::string("s").append(std::to_string(i)).append(".raw"), "");
    ListFiles("*.raw");
    EXPECT_EQ(TrimmedRow(2).substr(0, 12), "S1      .RAW");
    if (c.matches >= 4) {
      // The fourth place starts after 3 * 18 = 54 columns.
      EXPECT_EQ(TrimmedRow(2).substr(54), "S4      .RAW");
    }
    if (c.matches >= 5) {
      EXPECT_EQ(TrimmedRow(3).substr(0, 12), "S5      .RAW");
    }
    EXPECT_EQ(TrimmedRow(c.free_space_row), " 1234567 Bytes free");
    // Only a full last row of entries is followed by an empty row.
    EXPECT_EQ(TrimmedRow(c.free_space_row - 1).empty(), c.matches % 4 == 0);
  }
}

TEST_F(ListFilesTest, FreeSpaceIsTheWholeCountInDigits) {
  FakeFiles files;
  // 4294967296 is 2^32, the first count that 32 bits cannot hold.
  for (std::uint64_t free : {0ull, 12345678ull, 4294967296ull, 123456789012345ull}) {
    files.free_bytes = free;
    files.Set("a.raw", "");
    ClearScreen();
    ListFiles("*.raw");
    EXPECT_EQ(TrimmedRow(3), std::string(" ").append(std::to_string(free)).append(" Bytes free"));
  }
}

TEST_F(ListFilesTest, NoMatchRaisesFileNotFoundAfterThePathLine) {
  FakeFiles files;
  files.current_directory = "/home/user/surveys";
  files.Set("File_1.grd", "");
  files.Set("raw.txt", "");
  files.Set(".x.raw", "");
  try {
    ListFiles("*.raw");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, err::kFileNotFound);
  }
  EXPECT_EQ(TrimmedRow(1), "/home/user/surveys");
  EXPECT_EQ(TrimmedRow(2), "");
  // The cursor in row 2 shows that the path line was ended before the failure was raised.
  EXPECT_EQ(TheScreen().CursorRow(), 2);
}

TEST_F(ListFilesTest, NamesThatDoNotFitTheLayoutAreShownWholeInWiderPlaces) {
  FakeFiles files;
  const std::string huge(90, 'h');
  files.Set("first.raw", "");
  files.Set("longsurveyname.raw", "");  // 18 characters and the marker: two places
  files.Set("a.raw", "");
  files.Set("b.c.raw", "");
  files.Set(huge + ".raw", "");
  files.Set("z.raw", "");
  ListFiles("*.raw");
  // A name of 18 characters leaves no blank within one place, so it takes places 2 and 3 and A
  // gets the fourth.
  EXPECT_EQ(TrimmedRow(2),
            File("FIRST   .RAW") + File("LONGSURVEYNAME.RAW") + File("") + "A       .RAW");
  // A name wider than a row of four stands on rows of its own, and the places after it start
  // again in column 1.
  EXPECT_EQ(TrimmedRow(3), "B.C     .RAW");
  std::string upper_huge(90, 'H');
  // The 90 + 4 = 94 characters wrap after 80, so the name takes two rows and Z follows in row 6.
  EXPECT_EQ(TrimmedRow(4) + TrimmedRow(5), upper_huge + ".RAW");
  EXPECT_EQ(TrimmedRow(6), "Z       .RAW");
  EXPECT_EQ(TrimmedRow(7), " 1234567 Bytes free");
}

TEST_F(ListFilesTest, ALongNameShownWholeEndsTheListWithoutAnEmptyRow) {
  struct Case {
    std::string name;
    std::vector<std::string> rows;  // rows 2 on, trimmed
  };
  const std::string h76(76, 'h');
  const std::string h86(86, 'h');
  // At 76 + 4 = 80 characters the name fills a row exactly and must not add an empty one; 86 + 4 =
  // 90 wrap into 80 and 10.
  const std::vector<Case> cases = {
      {"a.raw", {"A       .RAW", " 1234567 Bytes free"}},
      {h76 + ".raw", {"A       .RAW", std::string(76, 'H') + ".RAW", " 1234567 Bytes free"}},
      {h86 + ".raw",
       {"A       .RAW", std::string(80, 'H'), std::string(6, 'H') + ".RAW", " 1234567 Bytes free"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    FakeFiles files;
    ClearScreen();
    files.Set("a.raw", "");
    if (c.name != "a.raw") files.Set(c.name, "");
    ListFiles("*.raw");
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(TrimmedRow(2 + static_cast<int>(i)), c.rows[i]);
    EXPECT_EQ(TheScreen().CursorRow(), 2 + static_cast<int>(c.rows.size()));
  }
}

TEST_F(ListFilesTest, ALongDirectoryNameKeepsABlankBeforeItsMarker) {
  FakeFiles files;
  files.AddDirectory("longdirectoryname.raw");  // 21 characters: two places
  files.AddDirectory("oldsurveys.raw");         // 14 characters: one place
  files.Set("a.raw", "");
  ListFiles("*.raw");
  // The first entry is 21 + 1 + 5 = 27 characters, and 9 blanks fill its two places to 36. The
  // second, 14 + 1 + 5 = 20, runs past the 18 of the third place, so the file starts row 3.
  EXPECT_EQ(TrimmedRow(2),
            "LONGDIRECTORYNAME.RAW <DIR>" + std::string(9, ' ') + "OLDSURVEYS.RAW <DIR>");
  EXPECT_EQ(TrimmedRow(3), "A       .RAW");
}

}  // namespace
}  // namespace halfcell
