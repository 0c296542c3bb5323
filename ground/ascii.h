// Letter case, folded one way everywhere: the names of files (matched without regard to case),
// the menu's key and the letters inside a number's text. Only the ASCII letters fold; every
// other byte, the 8-bit ones included, stays itself, whatever the locale says.
#pragma once

#include <string>
#include <string_view>

namespace halfcell::platform {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

}  // namespace halfcell::platform
