// Names from files and the command line never carry control sequences to the terminal.
#include "tools/report/read/printable.h"

#include <gtest/gtest.h>

namespace halfcell::report {
namespace {

TEST(Printable, ControlsAndMalformedBytesBecomeQuestionMarks) {
  struct {
    std::string text;
    bool utf8;
    std::string printed;
  } const cases[] = {
      {"File_1.grd", true, "File_1.grd"},
      {"a\x1b]0;owned\x07.grd", true, "a?]0;owned?.grd"},
      {"tab\there\r\n", true, "tab?here??"},
      {"del\x7f", true, "del?"},
      {"Br\xc3\xbc"
       "cke.grd",
       true,
       "Br\xc3\xbc"
       "cke.grd"},  // ü kept
      {"Br\xc3\xbc"
       "cke.grd",
       false, "Br??cke.grd"},  // not in an ASCII terminal
      {"c1\xc2\x9b"
       "31m",
       true, "c1??31m"},  // U+009B, the one-byte CSI
      {"raw\x9b"
       "2J",
       true, "raw?2J"},
      {"cut\xe2\x96", true, "cut??"},
      {"over\xc0\xaf", true, "over??"},
      {std::string("nul\0x", 5), true, "nul?x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text, c.utf8), c.printed) << c.printed;
}

}  // namespace
}  // namespace halfcell::report
