// The line that `halfcell convert` names for a survey whose value rule fails: found as the
// survey streams, whatever the length of its lines and fields.
#include <gtest/gtest.h>

#include <string>

#include "app/convert_command.h"
#include "support/fake_files.h"
#include "support/program_state.h"

namespace halfcell {
namespace {

using FailingFieldLineTest = test_support::FreshRunTest;

TEST_F(FailingFieldLineTest, TheLineOfTheFirstFieldWhoseValueFails) {
  const std::string digits(300000, '5');
  const struct {
    const char* what;
    std::string survey;
    long line;
  } cases[] = {
      {"none fails", "-250\r\n-57328\r\n-57312\r\n", 0},
      {"an overflow among fields of a line", "-250\r\n1,2,1E39,3\r\n", 2},
      {"a number of 300000 digits", "-250\r\n-57328\r\n-2" + digits + "\r\n", 3},
      {"a type mark after a long reading's start", "7\r\n1.5%" + digits + "\r\n", 2},
      {"a line that ends in a comma and blanks before it", "5, \r\n1E39\r\n", 2},
      {"a line of 300000 digits that is no failure", "-2." + digits + "\r\n1E39\r\n", 2},
  };
  for (const auto& c : cases) {
    test_support::FakeFiles files;
    files.Set("s.raw", c.survey);
    EXPECT_EQ(FailingFieldLine("s.raw"), c.line) << c.what;
  }
}

}  // namespace
}  // namespace halfcell
