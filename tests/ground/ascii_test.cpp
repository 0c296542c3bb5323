#include "ground/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace halfcell::platform {
namespace {

TEST(AsciiUpper, OnlyTheAsciiLettersFold) {
  // Each byte of `in` and the byte it must become: the ends of both letter ranges and their
  // neighbours, and 8-bit bytes that a locale would fold (0xE4 is a with diaeresis in Latin-1).
  const std::string_view in = "azAZ`{@[5_ \xE4\xFF\x84";
  const std::string_view out = "AZAZ`{@[5_ \xE4\xFF\x84";
  ASSERT_EQ(in.size(), out.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(AsciiUpper(in[i]), out[i]) << "byte " << static_cast<int>(in[i] & 0xFF);
  }
}

TEST(AsciiUpper, ATextFoldsByteByByte) {
  EXPECT_EQ(AsciiUpper("File_1.raw"), "FILE_1.RAW");
  EXPECT_EQ(AsciiUpper(std::string_view("q\xE4z\0x", 5)), std::string("Q\xE4Z\0X", 5));
  EXPECT_EQ(AsciiUpper(""), "");
}

}  // namespace
}  // namespace halfcell::platform
