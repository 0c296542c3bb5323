#include "textrec/byte_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace halfcell {
namespace {

// Lines of 64 are passed over up to the first that holds a byte below the limit, whatever its
// place in the line; bytes of 128 and above are high, never low.
TEST(ByteLines, WholeLinesUpToTheFirstLowByte) {
  const struct {
    std::size_t low_at;  // where the one low byte stands; npos for none
    unsigned char low;
    unsigned char least;
    std::size_t size;
    std::size_t passed;
  } cases[] = {
      {std::string::npos, 0, ',' + 1, 1000, 960},
      {std::string::npos, 0, 32, 63, 0},
      {0, '\r', ',' + 1, 640, 0},
      {63, ',', ',' + 1, 640, 0},
      {64, ' ', ',' + 1, 640, 64},
      {200, 31, 32, 640, 192},
      {200, 32, 32, 640, 640},
      {639, 0, 1, 640, 576},
      {639, 0, 0, 640, 640},
      {100, 0x80, 0x7F, 640, 640},
      {100, 0x7E, 0x7F, 640, 64},
      {700, '\n', 32, 701, 640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low_at << " " << int{c.low} << " " << int{c.least});
    std::string text(c.size, '\xFF');
    for (std::size_t i = 0; i < c.size; ++i) text[i] = static_cast<char>(c.least + (i % 90));
    if (c.low_at != std::string::npos) text[c.low_at] = static_cast<char>(c.low);
    EXPECT_EQ(LinesAtLeast(text, c.least), c.passed);
  }
}

}  // namespace
}  // namespace halfcell
