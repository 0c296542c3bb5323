// Expected screens for comparison with Screen::Dump: 25 rows of 80 blanks with texts placed at
// their rows and columns.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace halfcell::test_support {

struct Placed {
  int row;
  int column;
  std::string text;
};

inline std::string ScreenWith(std::initializer_list<Placed> texts) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  for (const Placed& placed : texts) {
    rows[placed.row - 1].replace(placed.column - 1, placed.text.size(), placed.text);
  }
  std::string dump;
  for (int row = 0; row < 25; ++row) {
    if (row > 0) dump += '\n';
    dump += rows[row];
  }
  return dump;
}

}  // namespace halfcell::test_support
