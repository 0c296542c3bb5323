/*
 * Checks how LineMarkDecoder turns a serial stream with FF marks in it back into plain data and a
 * line-error flag. Each table row is decoded twice, cut into its listed reads and then byte by
 * byte, and both runs must give the same result. One decoder serves all reads of a run, since a
 * mark may begin in one read and end in a later one. The last test looks at blocks singly, which
 * the flag gathered over a whole run cannot tell apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/serial.h"

namespace halfcell::platform {
namespace {

struct MarkCase {
  const char* name;
  std::vector<std::string> blocks;  // as read from the device, one read each
  std::string data;
  bool line_error;
};

struct Decoded {
  std::string data;
  bool line_error = false;
};

Decoded DecodeBlocks(const std::vector<std::string>& blocks) {
  LineMarkDecoder decoder;
  Decoded result;
  for (const std::string& block : blocks) {
    // One byte more than the input, because a block can yield more than it takes in: an FF held
    // over from the last read comes out together with the b that follows, two bytes from one.
    std::string out(block.size() + 1, '\0');
    const LineMarkDecoder::Block got =
        decoder.Decode(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                       reinterpret_cast<std::uint8_t*>(out.data()));
    result.data += out.substr(0, got.size);
    result.line_error = result.line_error || got.line_error;
  }
  return result;
}

const std::string kFF(1, '\xff');
// Built by count, since a string made from a plain "\0" literal would be empty.
const std::string kNul(1, '\0');

const MarkCase kMarkCases[] = {
    {"plain bytes pass", {"ab\x1a\r\n"}, "ab\x1a\r\n", false},
    {"NUL alone is data", {"a" + kNul + "b"}, "a" + kNul + "b", false},
    {"doubled FF is one data byte", {"a" + kFF + kFF + "b"}, "a" + kFF + "b", false},
    {"doubled FF split across reads", {"a" + kFF, kFF + "b"}, "a" + kFF + "b", false},
    {"two data FFs in a row", {kFF + kFF + kFF + kFF}, kFF + kFF, false},
    {"framing error drops the byte", {"a" + kFF + kNul + "x" + "b"}, "ab", true},
    {"break", {"a" + kFF + kNul + kNul + "b"}, "ab", true},
    {"error mark split after FF", {"a" + kFF, kNul + "xb"}, "ab", true},
    {"error mark split after FF 00", {"a" + kFF + kNul, "xb"}, "ab", true},
    {"spoilt FF byte", {kFF + kNul + kFF + "c"}, "c", true},
    {"unfinished mark waits for more", {"a" + kFF}, "a", false},
    {"unpaired FF keeps both bytes", {"a" + kFF + "b"}, "a" + kFF + "b", false},
    {"unpaired FF held over a read", {kFF, "b"}, kFF + "b", false},
};

TEST(LineMarkDecoderTest, DecodesMarkedStreams) {
  for (const MarkCase& c : kMarkCases) {
    const Decoded whole = DecodeBlocks(c.blocks);
    EXPECT_EQ(whole.data, c.data) << c.name;
    EXPECT_EQ(whole.line_error, c.line_error) << c.name;

    // However the kernel happens to cut the stream, the result is the same.
    std::vector<std::string> bytes;
    for (const std::string& block : c.blocks) {
      for (char byte : block) bytes.emplace_back(1, byte);
    }
    const Decoded single = DecodeBlocks(bytes);
    EXPECT_EQ(single.data, c.data) << c.name << " byte by byte";
    EXPECT_EQ(single.line_error, c.line_error) << c.name << " byte by byte";
  }
}

TEST(LineMarkDecoderTest, ReportsTheErrorWithTheBlockThatEndsTheMark) {
  LineMarkDecoder decoder;
  std::uint8_t out[8];
  const std::uint8_t first[] = {'a', 0xFF, 0x00};
  const std::uint8_t second[] = {'x', 'b'};
  const std::uint8_t third[] = {'c'};
  // The byte that FF 00 spoils has not come yet, so the mark is still open and no error is due.
  EXPECT_FALSE(decoder.Decode(first, sizeof first, out).line_error);
  const LineMarkDecoder::Block block = decoder.Decode(second, sizeof second, out);
  EXPECT_TRUE(block.line_error);
  // The x completes the mark and is dropped with it, leaving only b.
  ASSERT_EQ(block.size, 1u);
  EXPECT_EQ(out[0], 'b');
  // The flag belongs to one block and does not carry over.
  EXPECT_FALSE(decoder.Decode(third, sizeof third, out).line_error);
}

}  // namespace
}  // namespace halfcell::platform
