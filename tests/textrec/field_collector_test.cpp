// Fields far longer than the reader's buffer: they are collected a run of the buffer at a
// time, and a number field only as far as the value rule reads. Whatever the runs, each field
// must come out as a reader that takes one byte at a time sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "support/checks.h"
#include "textrec/field_reader.h"

namespace halfcell {
namespace {

// Hands out its bytes in chunks of `chunk`: 1 leaves the reader nothing buffered to take a run
// from, so every byte goes through the character rules alone.
class ChunkSource : public ByteSource {
 public:
  ChunkSource(const std::string& bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, chunk_, bytes_.size() - position_});
    std::copy_n(bytes_.data() + position_, n, buffer);
    position_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

// Text fields, number fields and lines in turn, each result or failure written down.
std::string ReadAll(const std::string& content, std::size_t chunk) {
  ChunkSource source(content, chunk);
  FieldReader reader(source);
  std::string seen;
  for (int field = 0; !AtEnd(reader); ++field) {
    try {
      switch (field % 3) {
        case 0:
          seen += ReadTextField(reader);
          break;
        case 1:
          seen += std::to_string(ReadNumberField(reader));
          break;
        default:
          seen += ReadLine(reader);
      }
    } catch (const Failure& failure) {
      seen += "!" + std::to_string(failure.number);
    }
    seen += '|';
  }
  return seen;
}

TEST(FieldCollector, LongFieldsReadAsOneByteAtATime) {
  // Long runs of bytes the rules pass over, broken by every byte they decide on.
  const std::vector<std::string> pieces = {std::string(5000, 'x'),
                                           std::string(300, '7'),
                                           "-2.5" + std::string(600, 'a'),
                                           std::string(700, '\t'),
                                           " ",
                                           ",",
                                           "\r\n",
                                           "\n",
                                           "\n\r",
                                           "\"",
                                           std::string(1, '\0'),
                                           "\x1a",
                                           "E5",
                                           "12%",
                                           "&H7F"};
  std::mt19937 random(16);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const std::size_t count = random() % 30;
    for (std::size_t i = 0; i < count; ++i) content += pieces[random() % pieces.size()];
    const std::string expected = ReadAll(content, 1);
    for (std::size_t chunk : {7, 512, 4096, 1 << 20}) {
      ASSERT_EQ(ReadAll(content, chunk), expected) << "chunk " << chunk << ", round " << round;
    }
  }
}

TEST(FieldCollector, FieldsPastTheBuffer) {
  const std::string letters(50000, 'q');
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> texts;  // the text fields read in turn
  };
  const std::vector<Case> cases = {
      {"quoted, with line ends and commas inside",
       "\"" + letters + "\r\n," + letters + "\",next\r\n",
       {letters + "\r\n," + letters, "next"}},
      {"NUL bytes dropped across the buffer",
       letters + std::string(1, '\0') + letters + std::string(1, '\0') + "z\r\n",
       {letters + letters + "z"}},
      {"a character 26 ends the data inside the field", letters + "\x1a" + "hidden\r\n", {letters}},
      {"LF CR inside does not end it",
       letters + "\n\r" + letters + "\r\nnext\r\n",
       {letters + letters, "next"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 16384}) {
      ChunkSource source(c.content, chunk);
      FieldReader reader(source);
      for (const std::string& text : c.texts) EXPECT_EQ(ReadTextField(reader), text) << c.what;
      EXPECT_TRUE(AtEnd(reader)) << c.what;
    }
  }
}

// The value rule reads 255 characters: a number field is collected no further, yet read to
// its end, so the next field starts where it should.
TEST(FieldCollector, NumberFieldsLongerThanTheValueRuleReads) {
  const std::string letters(100000, 'a');
  const std::string tabs(400, '\t');
  struct Case {
    std::string content;
    std::vector<float> numbers;
  };
  const std::vector<Case> cases = {
      {"-250" + letters + "\r\n7\r\n", {-250, 7}},
      {"12" + letters + ",-3" + letters + " 4\r\n", {12, -3, 4}},
      // Blanks inside a number are skipped by the rule, but only within its 255 characters.
      {"1" + tabs + "5\r\n9\r\n", {1, 9}},
      {"1" + std::string(253, '\t') + "5\r\n", {15}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 100, 16384}) {
      ChunkSource source(c.content, chunk);
      FieldReader reader(source);
      for (float number : c.numbers) EXPECT_EQ(ReadNumberField(reader), number);
      EXPECT_TRUE(AtEnd(reader));
    }
  }
}

}  // namespace
}  // namespace halfcell

namespace halfcell {
namespace {

using test_support::FailureOf;

// Gathers what a streamed field or line is given, and what a field's start was told.
struct Gathered : TextSink, FieldStart {
  std::string text;
  std::string start;
  int starts = 0;
  void Put(std::string_view piece) override {
    EXPECT_FALSE(piece.empty());
    text += piece;
  }
  void Met(std::string_view s) override {
    start = s;
    ++starts;
  }
};

// Streamed, a field or a line is the very text the whole reading returns, told in pieces, and
// the reader ends where it would; only the start is kept, and told once it is complete.
TEST(FieldCollector, StreamedFieldsAndLinesAreWhatTheWholeReadingReturns) {
  const std::vector<std::string> pieces = {std::string(70000, 'x'),
                                           std::string(300, '7'),
                                           "-2.5" + std::string(600, 'a'),
                                           std::string(700, '\t'),
                                           std::string(400, ' '),
                                           " ",
                                           ",",
                                           "\r\n",
                                           "\r",
                                           "\n",
                                           "\n\r",
                                           "\"",
                                           std::string(1, '\0'),
                                           "\x1a",
                                           "-57312"};
  std::mt19937 random(22);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const std::size_t count = random() % 30;
    for (std::size_t i = 0; i < count; ++i) content += pieces[random() % pieces.size()];
    for (std::size_t chunk : {1, 512, 1 << 20}) {
      for (std::size_t limit : {0, 7, 255}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(chunk) +
                     ", limit " + std::to_string(limit));
        ChunkSource whole_source(content, chunk), streamed_source(content, chunk);
        FieldReader whole(whole_source), streamed(streamed_source);
        for (int field = 0; !AtEnd(whole); ++field) {
          ASSERT_FALSE(AtEnd(streamed));
          Gathered gathered;
          if (field % 2 == 0) {
            std::string text, storage;
            int whole_failure = 0, streamed_failure = 0;
            StreamedField seen;
            try {
              text = ReadTextField(whole);
            } catch (const Failure& failure) {
              whole_failure = failure.number;
            }
            try {
              seen = StreamTextField(streamed, storage, limit, &gathered, &gathered);
            } catch (const Failure& failure) {
              streamed_failure = failure.number;
            }
            ASSERT_EQ(streamed_failure, whole_failure);
            if (whole_failure != 0) break;
            ASSERT_EQ(gathered.text, text);
            EXPECT_EQ(seen.length, text.size());
            EXPECT_EQ(seen.start, text.substr(0, limit));
            EXPECT_EQ(seen.splits, text.find_first_of(" ,\r\n") != std::string::npos);
            EXPECT_EQ(seen.last, text.empty() ? '\0' : text.back());
            EXPECT_LE(gathered.starts, 1);
            if (gathered.starts == 1) {
              EXPECT_EQ(gathered.start, text.substr(0, limit));
            }
            if (text.size() < limit) {
              EXPECT_EQ(gathered.starts, 0);
            }
            // A byte at a time, no field ever lies whole in the buffer: each is streamed.
            if (chunk == 1 && limit > 0 && text.size() >= limit) {
              EXPECT_EQ(gathered.starts, 1);
            }
          } else {
            const std::string line = ReadLine(whole);
            StreamLine(streamed, gathered);
            ASSERT_EQ(gathered.text, line);
          }
          ASSERT_EQ(streamed.Offset(), whole.Offset());
        }
      }
    }
  }
}

// The line as a source of its own gives the bytes ReadLine returns, and leaves the reader at
// the next line, whatever room each fill offers.
TEST(FieldCollector, LineBytesAreTheLineReadLineReturns) {
  const std::string content =
      std::string(70000, 'x') + "\n\r" + std::string(1, '\0') + "a,b \"q\"\n" + "\r\nsecond\rthird";
  for (std::size_t chunk : {1, 512, 1 << 20}) {
    for (std::size_t room : {1, 3, 65536}) {
      ChunkSource whole_source(content, chunk), line_source(content, chunk);
      FieldReader whole(whole_source), lines(line_source);
      while (!AtEnd(whole)) {
        const std::string expected = ReadLine(whole);
        LineBytes line(lines);
        std::string bytes;
        std::vector<std::uint8_t> buffer(room);
        for (std::size_t n; (n = line.Fill(buffer.data(), room)) > 0;) {
          bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
        ASSERT_EQ(bytes, expected) << "chunk " << chunk << ", room " << room;
        ASSERT_EQ(lines.Offset(), whole.Offset());
      }
      EXPECT_TRUE(AtEnd(lines));
    }
  }
}

// Whether a field ends a line with CR LF, which a reading's line in the survey needs to be the
// work file's line as it stands.
TEST(FieldCollector, AFieldEndsALineOnlyAtCrLf) {
  const std::string letters(70000, 'q');
  const struct {
    std::string content;
    bool line_end;
  } cases[] = {
      {letters + "\r\nnext", true},   {letters + "  \r\n", true}, {letters + "\rnext", false},
      {letters + ",next\r\n", false}, {letters, false},           {letters + "\x1a\r\n", false},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1, 1 << 20}) {
      ChunkSource source(c.content, chunk);
      FieldReader reader(source);
      std::string storage;
      EXPECT_EQ(StreamTextField(reader, storage, 255).line_end, c.line_end)
          << c.content.substr(letters.size());
    }
  }
}

// Bytes passed as they stand, commas, quotes and line ends included, up to the character 26
// of a disk file, where the data ends.
TEST(FieldCollector, BytesPassAsTheyStandUpToTheEndOfTheData) {
  const std::string content = std::string(70000, 'b') + "\",\r\n" + std::string(1, '\0') + "z";
  const std::string file = content + "\x1a" + "after";
  for (std::size_t chunk : {1, 512, 1 << 20}) {
    ChunkSource source(file, chunk);
    FieldReader reader(source);
    Gathered gathered;
    StreamBytes(reader, 10, nullptr);
    StreamBytes(reader, content.size() - 10, &gathered);
    EXPECT_EQ(gathered.text, content.substr(10));
    EXPECT_EQ(reader.Offset(), content.size());
    EXPECT_EQ(FailureOf([&] { StreamBytes(reader, 1, nullptr); }), err::kInputPastEnd);
  }
}

}  // namespace
}  // namespace halfcell
