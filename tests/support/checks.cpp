/*
 * Stateless helpers that turn a failure, a screen row, a file or a directory into plain values
 * that a test can compare.
 */
#include "support/checks.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "shell/console_operations.h"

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
  // In a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> NamesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace halfcell::test_support
