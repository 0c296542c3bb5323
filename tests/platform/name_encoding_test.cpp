#include "platform/name_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ground/code_page.h"

namespace halfcell::platform {
namespace {

TEST(NameEncoding, EveryByteAbove127CrossesToUtf8AndBack) {
  for (int byte = 0x80; byte < 0x100; ++byte) {
    std::string program = "a";
    program += static_cast<char>(byte);
    program += ".raw";
    std::string expected = "a";
    expected += GlyphOf(static_cast<std::uint8_t>(byte));
    expected += ".raw";
    const std::string disk = DiskNameOf(program);
    EXPECT_EQ(disk, expected) << byte;
    EXPECT_EQ(ProgramNameOf(disk), program) << byte;
    EXPECT_EQ(ExactProgramNameOf(disk), program) << byte;
  }
}

TEST(NameEncoding, NamesFromDisk) {
  struct Case {
    std::string disk;
    std::string shown;
    std::optional<std::string> exact;
  };
  const Case cases[] = {
      {"File_1.raw", "File_1.raw", "File_1.raw"},
      {"Br\xC3\xBC"
       "cke_1",
       "Br\x81"
       "cke_1",
       "Br\x81"
       "cke_1"},                         // ü
      {"\xE2\x94\x80", "\xC4", "\xC4"},  // a box line, 3 bytes
      // No byte of its own (L with stroke, a 4-byte emoji): a stand-in, and no exact name.
      {"\xC5\x81"
       "odz",
       "?odz", std::nullopt},
      {"x\xF0\x9F\x98\x80", "x?", std::nullopt},
      // Not UTF-8 at all: the bytes as they are (a lone 0x82, an overlong "/", a surrogate,
      // a sequence cut short).
      {"\x82x", "\x82x", std::nullopt},
      {"\xC0\xAF", "\xC0\xAF", std::nullopt},
      {"\xED\xA0\x80", "\xED\xA0\x80", std::nullopt},
      {"ab\xC3", "ab\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramNameOf(c.disk), c.shown) << c.disk;
    EXPECT_EQ(ExactProgramNameOf(c.disk), c.exact) << c.disk;
  }
}

TEST(NameEncoding, AsciiAndControlBytesAreLeftAlone) {
  // A control byte is refused by the name check, not turned into a picture character.
  EXPECT_EQ(DiskNameOf("a\x01/b c"), "a\x01/b c");
}

}  // namespace
}  // namespace halfcell::platform
