/*
 * Checks the print rule by running print statements against a channel that records bytes and
 * comparing the record with the exact text expected. The channel keeps its own column, which the
 * print functions read back to pad to a zone or break a line, so within one statement the order of
 * the prints matters. Two tables cover the rule on a file and on an 80-column screen. A random
 * test then uses the file channel as the model for PrintBuffer, which has to give the same bytes
 * and column by three different routes.
 */
#include "textrec/print.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace halfcell {
namespace {

// A channel that records bytes. As a file it counts the column the way a disk file does; as
// the screen it has a width of 80 and its line end is recorded as "|".
class RecordingChannel : public PrintChannel {
 public:
  explicit RecordingChannel(bool screen) : screen_(screen) {}
  int PrintColumn() const override { return column_; }
  // A width of 0 stands for no limit: on a file no item is moved to a new line, as the
  // 100-character case below shows.
  int LineWidth() const override { return screen_ ? 80 : 0; }
  void PutChar(std::uint8_t c) override {
    bytes += static_cast<char>(c);
    if (screen_) {
      // Filling the last column wraps to 0 without recording a "|", so a "|" in the expected text
      // is a line end that was asked for, never a wrap. Control bytes take a column here, unlike
      // on the file.
      if (++column_ == 80) column_ = 0;
    } else if (c == '\r') {
      column_ = 0;
    } else if (c >= 32) {
      ++column_;
    }
  }
  void PutLineEnd() override {
    if (screen_) {
      bytes += '|';
      column_ = 0;
    } else {
      // Going through PutChar records both bytes and lets the CR reset the column; the LF then
      // leaves it at 0.
      PutChar('\r');
      PutChar('\n');
    }
  }
  std::string bytes;

 private:
  bool screen_;
  int column_ = 0;
};

using Statement = std::function<void(PrintChannel&)>;

// The statement runs on a fresh channel, so its first item starts at column 0. Later items depend
// on the column the earlier ones leave.
struct PrintCase {
  const char* name;
  Statement statement;
  std::string bytes;
};

const float kBlank = std::bit_cast<float>(0x7EFFFFEEu);

TEST(PrintRule, FileStatements) {
  using S = Separator;
  const std::vector<PrintCase> cases = {
      {"number", [](PrintChannel& c) { PrintNumber(c, 5, S::kLineEnd); }, " 5 \r\n"},
      {"text joined to number",
       [](PrintChannel& c) {
         PrintString(c, "0", S::kJoin);
         PrintNumber(c, 4, S::kLineEnd);
       },
       "0 4 \r\n"},
      {"two numbers joined",
       [](PrintChannel& c) {
         PrintNumber(c, -312, S::kJoin);
         PrintNumber(c, 150, S::kLineEnd);
       },
       "-312  150 \r\n"},
      {"zone at column 3",
       [](PrintChannel& c) {
         // Zones are 14 columns wide. The number 0 prints as " 0 ", three columns, so 11 blanks
         // follow.
         PrintNumber(c, 0, S::kZone);
         PrintNumber(c, 0, S::kLineEnd);
       },
       " 0 " + std::string(11, ' ') + " 0 \r\n"},
      {"two zones",
       [](PrintChannel& c) {
         PrintNumber(c, 12, S::kZone);
         PrintNumber(c, 3, S::kZone);
         PrintNumber(c, -312, S::kLineEnd);
       },
       " 12 " + std::string(10, ' ') + " 3 " + std::string(11, ' ') + "-312 \r\n"},
      {"item filling a whole zone gets a whole zone more",
       [](PrintChannel& c) {
         // The text is 13 characters and its trailing blank makes 14, so the column already stands
         // on a zone start. The zone still moves on, by 14 blanks rather than none.
         PrintNumber(c, -12345678, S::kZone);
         PrintNumber(c, 1, S::kLineEnd);
       },
       "-1.234568E+07 " + std::string(14, ' ') + " 1 \r\n"},
      {"CR inside a text",
       [](PrintChannel& c) {
         PrintNumber(c, kBlank, S::kJoin);
         PrintNumber(c, -250, S::kJoin);
         PrintString(c, "\r", S::kLineEnd);
       },
       " 1.70141E+38 -250 \r\r\n"},
      {"text line", [](PrintChannel& c) { PrintString(c, "ZZZ", S::kLineEnd); }, "ZZZ\r\n"},
      {"join leaves the line open", [](PrintChannel& c) { PrintString(c, "a\x01\x1a", S::kJoin); },
       "a\x01\x1a"},
      {"zone at column 0 is a whole zone",
       [](PrintChannel& c) {
         PrintString(c, "", S::kZone);
         PrintInteger(c, -5, S::kLineEnd);
       },
       std::string(14, ' ') + "-5 \r\n"},
      {"a CR resets the column, LF and controls leave it",
       [](PrintChannel& c) {
         // The CR drops the six columns of "abcdef", "xy" counts 2, and LF and tab count nothing:
         // 14 - 2 leaves 12 blanks.
         PrintString(c, "abcdef\rxy\n\t", S::kZone);
         PrintString(c, "z", S::kLineEnd);
       },
       "abcdef\rxy\n\t" + std::string(12, ' ') + "z\r\n"},
      {"no break however long",
       [](PrintChannel& c) {
         PrintString(c, std::string(100, 'x'), S::kJoin);
         PrintNumber(c, 1, S::kLineEnd);
       },
       std::string(100, 'x') + " 1 \r\n"},
  };
  for (const PrintCase& c : cases) {
    RecordingChannel file(false);
    c.statement(file);
    EXPECT_EQ(file.bytes, c.bytes) << c.name;
  }
}

TEST(PrintRule, ScreenStatements) {
  using S = Separator;
  const std::vector<PrintCase> cases = {
      {"port selected",
       [](PrintChannel& c) {
         PrintString(c, "Port ", S::kJoin);
         PrintInteger(c, 1, S::kJoin);
         PrintString(c, " Selected", S::kLineEnd);
       },
       "Port  1  Selected|"},
      // Zones start at 1, 15, 29, 43 and 57; a zone asked for at column 57 or later breaks.
      {"five zones, then a break",
       [](PrintChannel& c) {
         // The fifth "a" starts at column 56 counted from 0 and leaves the column at 57, so its
         // zone becomes a line end instead of blanks.
         for (int i = 0; i < 5; ++i) PrintString(c, "a", S::kZone);
         PrintString(c, "b", S::kLineEnd);
       },
       "a             a             a             a             a|b|"},
      {"fit test breaks before an item that does not fit",
       [](PrintChannel& c) {
         // 75 + 6 is 81, one more than the width, so the line ends before the item and the item
         // stays in one piece.
         PrintString(c, std::string(75, 'x'), S::kJoin);
         PrintString(c, "123456", S::kLineEnd);
       },
       std::string(75, 'x') + "|123456|"},
      {"an item that just fits stays",
       [](PrintChannel& c) {
         // 75 + 5 is exactly 80, which fits. The column wraps to 0, so "y" follows with no line
         // end between.
         PrintString(c, std::string(75, 'x'), S::kJoin);
         PrintString(c, "12345", S::kJoin);
         PrintString(c, "y", S::kLineEnd);
       },
       std::string(75, 'x') + "12345y|"},
      {"at column 0 no fit test",
       [](PrintChannel& c) { PrintString(c, std::string(81, 'x'), S::kJoin); },
       std::string(81, 'x')},
  };
  for (const PrintCase& c : cases) {
    RecordingChannel screen(true);
    c.statement(screen);
    EXPECT_EQ(screen.bytes, c.bytes) << c.name;
  }
}

// A PrintBuffer, through its own overloads, through the channel interface and when one buffer
// is put into another, lays text out as the print rule does on a file: the same bytes and the
// same column after every statement.
TEST(PrintBuffer, LaysOutAsAFileChannel) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(5);
  const std::vector<std::string> texts = {"",          "a",  "-250",     "x\ry",
                                          "tab\there", "\r", "\x01\x02", "ab\r\ncd"};
  const std::vector<float> numbers = {0.0f, -250.0f, 12.5f, 1e20f,
                                      std::bit_cast<float>(0x7EFFFFEEu)};
  const Separator separators[] = {Separator::kJoin, Separator::kZone, Separator::kLineEnd};
  for (int round = 0; round < 500; ++round) {
    RecordingChannel file(false);
    PrintBuffer buffer, through_channel;
    // The same kind of buffer seen as a PrintChannel, so calls on it resolve to the general print
    // functions and not to the PrintBuffer overloads.
    PrintChannel& channel = through_channel;
    for (int statement = 0; statement < 12; ++statement) {
      // Separator, text and number are drawn before the choice of statement, even when one goes
      // unused. The buffers are not cleared between statements, so columns carry over through the
      // round.
      const Separator separator = separators[random() % 3];
      const std::string& text = texts[random() % texts.size()];
      const float number = numbers[random() % numbers.size()];
      switch (random() % 3) {
        case 0:
          PrintString(file, text, separator);
          PrintString(buffer, text, separator);
          PrintString(channel, text, separator);
          break;
        case 1:
          PrintNumber(file, number, separator);
          PrintNumber(buffer, number, separator);
          PrintNumber(channel, number, separator);
          break;
        default: {
          // The piece is laid out from its own column 0 and its blanks are not recomputed where it
          // lands. "-250" with a zone and then 0 joined is 14 + 3 = 17 columns; put at column 3 it
          // ends at 20. If the piece holds a CR, only what follows the last CR counts.
          PrintBuffer piece;
          PrintString(piece, text, Separator::kZone);
          PrintNumber(piece, number, separator);
          file.PutText(piece.Text());
          buffer.PutBuffered(piece);
          channel.PutText(piece.Text());
          break;
        }
      }
      // Compared after each statement, and stopping at the first difference, because a wrong
      // column would spoil the zones that come later.
      ASSERT_EQ(buffer.Text(), file.bytes) << "round " << round;
      ASSERT_EQ(through_channel.Text(), file.bytes) << "round " << round;
      // Equal bytes do not prove equal columns: a miscounted control byte would show only at the
      // next zone.
      ASSERT_EQ(buffer.PrintColumn(), file.PrintColumn()) << "round " << round;
      ASSERT_EQ(through_channel.PrintColumn(), file.PrintColumn()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace halfcell
