#include "textrec/field_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <list>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "support/checks.h"
#include "textrec/value.h"

namespace halfcell {
namespace {

using test_support::FailureOf;

// Hands out its bytes in chunks of `chunk`, so fields that straddle a buffer fill are read too.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t chunk = 512)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    std::size_t n = std::min({capacity, chunk_, bytes_.size() - position_});
    std::copy_n(bytes_.data() + position_, n, buffer);
    position_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

enum class Op { kText, kNumber, kLine };

struct FieldCase {
  std::string content;
  Op op;
  std::string text;  // for kText and kLine
  float number;      // for kNumber
  std::string rest;  // what ReadChars sees afterwards, up to the end of data
};

std::string Rest(FieldReader& reader) {
  std::string rest;
  while (!AtEnd(reader)) rest += ReadChars(reader, 1);
  return rest;
}

const float kBlank = std::bit_cast<float>(0x7EFFFFEEu);

TEST(FieldReader, Table) {
  using namespace std::string_literals;
  const std::vector<FieldCase> cases = {
      {" 5 \r\nnext", Op::kNumber, "", 5, "next"},
      {"0 4 \r\nnext", Op::kText, "0 4", 0, "next"},
      {"-312  150 \r\nnext", Op::kText, "-312  150", 0, "next"},
      {"-312  150 \r\nnext", Op::kNumber, "", -312, "150 \r\nnext"},
      {"-57312\r\nnext", Op::kText, "-57312", 0, "next"},
      {"1.70141e+038\r\nnext", Op::kNumber, "", kBlank, "next"},
      {"a,b\r\n", Op::kText, "a", 0, "b\r\n"},
      {"a,\r\nnext", Op::kText, "a", 0, "\r\nnext"},
      {"  \"x, y\"  ,z", Op::kText, "x, y", 0, "z"},
      {"\"abc\r\ndef\"\r\nnext", Op::kText, "abc\r\ndef", 0, "next"},
      {"\"a\0b\""s, Op::kText, "ab", 0, ""},
      {"\"open to the end", Op::kText, "open to the end", 0, ""},
      {"ab\"cd\r\nnext", Op::kText, "ab\"cd", 0, "next"},
      {"\t abc \t  \r\nnext", Op::kText, "abc \t", 0, "next"},
      {"abc\n\rdef\r\nnext", Op::kText, "abcdef", 0, "next"},
      {"a\n\n\rb\n\r\rc", Op::kText, "ab", 0, "c"},
      {"\r\nnext", Op::kText, "", 0, "next"},
      {"\r\nnext", Op::kNumber, "", 0, "next"},
      {"12abc\r\nnext", Op::kNumber, "", 12, "next"},
      {"1\n2\r\n", Op::kNumber, "", 12, ""},
      {"-57312\x1a"
       "after",
       Op::kText, "-57312", 0, ""},
      {"  abc \r\nnext", Op::kLine, "  abc ", 0, "next"},
      {"\"a,b\"\r\nnext", Op::kLine, "\"a,b\"", 0, "next"},
      {"abc\ndef\r\nnext", Op::kLine, "abc\ndef", 0, "next"},
      {"abc\n\rdef\r\n", Op::kLine, "abc\n\rdef", 0, ""},
      {"abc", Op::kLine, "abc", 0, ""},
      {"a\0b\rnext"s, Op::kLine, "ab", 0, "next"},
      {"lone CR\rnext", Op::kLine, "lone CR", 0, "next"},
      {"x  ,y", Op::kNumber, "", 0, "y"},
      {"7   \r\n\r\n", Op::kNumber, "", 7, "\r\n"},
  };
  for (std::size_t chunk : {std::size_t{512}, std::size_t{1}}) {
    for (const FieldCase& c : cases) {
      StringSource source(c.content, chunk);
      FieldReader reader(source);
      SCOPED_TRACE(testing::Message() << "content \"" << c.content << "\" chunk " << chunk);
      switch (c.op) {
        case Op::kText:
          EXPECT_EQ(ReadTextField(reader), c.text);
          break;
        case Op::kNumber:
          EXPECT_EQ(ReadNumberField(reader), c.number);
          break;
        case Op::kLine:
          EXPECT_EQ(ReadLine(reader), c.text);
          break;
      }
      EXPECT_EQ(Rest(reader), c.rest);
    }
  }
}

// A field that lies whole in the buffer is read in one step; one byte at a time it never
// does. Both must read every text alike: the same fields, values, failures and rest.
TEST(FieldReader, BufferedFieldsReadAsOneByteAtATime) {
  const std::vector<std::string> alphabet = {
      "a",    "1",    "-",    "5",         " ",  ".", "E",
      "\t",   "\r",   "\n",   ",",         "\"", "%", std::string(1, '\0'),
      "\x1a", "\r\n", "\r\n", "-57328\r\n"};
  std::mt19937 random(11);
  auto read_all = [](const std::string& content, std::size_t chunk) {
    StringSource source(content, chunk);
    FieldReader reader(source);
    std::string seen;
    for (int field = 0; field < 40 && !AtEnd(reader); ++field) {
      try {
        if (field % 3 == 2) {
          seen += std::to_string(ReadNumberField(reader));
        } else {
          seen += ReadTextField(reader);
        }
      } catch (const Failure& failure) {
        seen += "!" + std::to_string(failure.number);
      }
      seen += '|';
    }
    return seen + Rest(reader);
  };
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) content += alphabet[random() % alphabet.size()];
    ASSERT_EQ(read_all(content, 4096), read_all(content, 1)) << testing::PrintToString(content);
  }
}

TEST(FieldReader, EndOfDataBeforeAFieldFailsWith62) {
  for (std::string content : {"", "  ",
                              "\x1a"
                              "5\r\n"}) {
    StringSource s1(content), s2(content), s3(content);
    FieldReader r1(s1), r2(s2), r3(s3);
    EXPECT_EQ(FailureOf([&] { ReadTextField(r1); }), err::kInputPastEnd) << content;
    EXPECT_EQ(FailureOf([&] { ReadNumberField(r2); }), err::kInputPastEnd) << content;
    EXPECT_EQ(FailureOf([&] { ReadChars(r3, content.size() + 1); }), err::kInputPastEnd) << content;
  }
  StringSource lone("");
  FieldReader reader(lone);
  EXPECT_EQ(FailureOf([&] { ReadLine(reader); }), err::kInputPastEnd);
}

TEST(FieldReader, EndTestAfterTheLastLine) {
  struct EndCase {
    std::string content;
    bool at_end;
  };
  const EndCase cases[] = {
      {"5\r\n", true},    {"5\r\n\x1a", true}, {"5\r\n\r\n", false},
      {"5\r\n\n", false}, {"5\r\n  ", false},  {"5\x1a\r\n", true},
  };
  for (const EndCase& c : cases) {
    StringSource source(c.content);
    FieldReader reader(source);
    EXPECT_EQ(ReadTextField(reader), "5");
    EXPECT_EQ(AtEnd(reader), c.at_end) << c.content;
    EXPECT_EQ(AtEnd(reader), c.at_end) << "the end test consumes nothing";
  }
  // What the end test leaves: a blank line is an empty field, a lone LF the number 0, spaces
  // alone a read past the end.
  StringSource blank("5\r\n\r\n");
  FieldReader r1(blank);
  ReadTextField(r1);
  EXPECT_EQ(ReadTextField(r1), "");
  StringSource lf("5\r\n\n");
  FieldReader r2(lf);
  ReadTextField(r2);
  EXPECT_EQ(ReadNumberField(r2), 0.0f);
  StringSource spaces("5\r\n  ");
  FieldReader r3(spaces);
  ReadTextField(r3);
  EXPECT_EQ(FailureOf([&] { ReadTextField(r3); }), err::kInputPastEnd);
}

TEST(FieldReader, ReadChars) {
  StringSource source(
      "a,\"\r\n\x1a"
      "b");
  FieldReader reader(source);
  EXPECT_EQ(ReadChars(reader, 0), "");
  EXPECT_EQ(ReadChars(reader, 5), "a,\"\r\n");
  EXPECT_EQ(FailureOf([&] { ReadChars(reader, 1); }), err::kInputPastEnd);
  EXPECT_EQ(FailureOf([&] { ReadChars(reader, -1); }), err::kIllegalFunctionCall);

  // On the serial line the character 26 is data.
  StringSource serial(
      "\x1a"
      "Z");
  FieldReader line(serial, false);
  EXPECT_EQ(ReadChars(line, 2),
            "\x1a"
            "Z");
  EXPECT_EQ(FailureOf([&] { ReadChars(line, 3); }), err::kInputPastEnd);
}

TEST(FieldReader, PutBackCharacterComesFirst) {
  StringSource source("12 ;rest");
  FieldReader reader(source);
  EXPECT_EQ(ReadNumberField(reader), 12.0f);
  EXPECT_EQ(ReadChars(reader, 5), ";rest");
}

TEST(FieldReader, NumberFieldErrorsComeFromTheValueRule) {
  StringSource overflow("1E39\r\n");
  FieldReader r1(overflow);
  EXPECT_EQ(FailureOf([&] { ReadNumberField(r1); }), err::kOverflow);
  StringSource mismatch("1.5%\r\n");
  FieldReader r2(mismatch);
  EXPECT_EQ(FailureOf([&] { ReadNumberField(r2); }), err::kTypeMismatch);
}

// Rooms of `size` bytes, each kept for the test's lifetime.
class Rooms : public BufferKeeper {
 public:
  explicit Rooms(std::size_t size) : size_(size) {}
  std::span<std::uint8_t> NextBuffer() override {
    rooms_.emplace_back(size_);
    return rooms_.back();
  }
  bool Holds(std::string_view text) const {
    for (const std::vector<std::uint8_t>& room : rooms_) {
      const auto* begin = reinterpret_cast<const char*>(room.data());
      if (text.data() >= begin && text.data() + text.size() <= begin + room.size()) return true;
    }
    return false;
  }

 private:
  std::size_t size_;
  std::list<std::vector<std::uint8_t>> rooms_;
};

// Whether a text field may split as a number field comes with it. A field that holds a blank,
// a comma, a CR or a LF must say so, wherever it stands against the buffer; a plain one says
// it cannot, which is what spares the caller a second look.
TEST(FieldReader, ATextFieldSaysWhetherItMaySplit) {
  enum Split { kNo, kYes, kEither };
  const std::string plain(3000, 'q'), blank = std::string(2000, 'q') + " " + plain;
  const struct {
    std::string content;
    std::string text;
    Split split;
  } cases[] = {
      {"-250\r\n", "-250", kNo},
      {"-2\t50\r\n", "-2\t50", kNo},
      {"ab\n\rcd\r\n", "abcd", kNo},
      {"-7\r-8", "-7", kNo},
      {"a,b", "a", kNo},
      {plain + "\r\n", plain, kNo},
      {"1 2\r\n", "1 2", kYes},
      {blank + "\r\n", blank, kYes},
      {"\"x,y\"\r\n", "x,y", kYes},
      {"\"a\r\nb\"", "a\r\nb", kYes},
      {"\"" + blank + "\"", blank, kYes},
      // Blanks that are then trimmed, and quotes around a plain text, may say either.
      {"  -250  \r\n", "-250", kEither},
      {"x  ,y", "x", kEither},
      {"\"-250\"\r\n", "-250", kEither},
  };
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{512}, std::size_t{1}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.content.substr(0, 12) << " chunk " << chunk);
      StringSource source(c.content, chunk);
      FieldReader reader(source);
      std::string storage;
      bool may_split = false;
      EXPECT_EQ(ReadTextField(reader, storage, may_split), c.text);
      if (c.split != kEither) {
        EXPECT_EQ(may_split, c.split == kYes);
      }
    }
  }
}

// A reader that keeps its bytes in a keeper's rooms reads every field as its own buffer does,
// and a field that lies whole in a room comes back as a view into it.
TEST(FieldReader, BytesKeptInAKeepersRooms) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += std::string(i % 37, 'a' + i % 26) + "\r\n";
  content += "\"x, y\"\r\n" + std::string(100, 'z') + "\r\nlast";
  for (const std::size_t room : {1, 16, 100, 65536}) {
    SCOPED_TRACE(room);
    StringSource own_source(content, 65536), kept_source(content, 65536);
    FieldReader own(own_source), kept(kept_source);
    Rooms rooms(room);
    kept.KeepBuffersIn(rooms);
    std::string storage;
    int viewed = 0;
    while (!AtEnd(own)) {
      ASSERT_FALSE(AtEnd(kept));
      const std::string expected = ReadTextField(own);
      const std::string_view field = ReadTextField(kept, storage);
      EXPECT_EQ(field, expected);
      viewed += !field.empty() && rooms.Holds(field);
    }
    EXPECT_TRUE(AtEnd(kept));
    if (room >= 100) {
      EXPECT_GT(viewed, 150);
    }
  }
}

TEST(FieldReader, LongFieldsAcrossBuffers) {
  std::string longline(2000, 'q');
  StringSource source(longline + "\r\n" + longline + ",x");
  FieldReader reader(source);
  EXPECT_EQ(ReadLine(reader), longline);
  EXPECT_EQ(ReadTextField(reader), longline);
  EXPECT_EQ(ReadTextField(reader), "x");
  EXPECT_TRUE(AtEnd(reader));
}

}  // namespace
}  // namespace halfcell
