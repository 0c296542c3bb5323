#include "support/checks.h"

#include "shell/console.h"

namespace halfcell::test_support {

ErrorNumber FailureOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

std::string TrimmedRow(int row) {
  std::string text = TheScreen().RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace halfcell::test_support
