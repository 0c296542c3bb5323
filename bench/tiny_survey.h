// The smallest survey worth converting, for benches that count what each survey costs beside
// the reading itself: two rows of two readings, one of them missing.
#pragma once

#include <cstdio>
#include <string>

namespace halfcell::bench {

inline std::string TinySurvey(int number) {
  return std::to_string(-100 - number % 50) + "\r\n" + std::to_string(-200 - number % 7) +
         "\r\n-57328\r\n" + std::to_string(-150 - number % 13) +
         "\r\n-57296\r\n-57328\r\n-57312\r\n";
}

// "s" and the number in `digits` digits, so that the names sort as they were made.
inline std::string SurveyName(int number, int digits) {
  char name[24];
  std::snprintf(name, sizeof name, "s%0*d", digits, number);
  return name;
}

}  // namespace halfcell::bench
