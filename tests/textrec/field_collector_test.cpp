// Fields far longer than the reader's buffer: they are collected a run of the buffer at a
// time, and a number field only as far as the value rule reads. Whatever the runs, each field
// must come out as a reader that takes one byte at a time sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ground/errors.h"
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
