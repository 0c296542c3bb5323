/*
 * Joins prefix, text and newline first, so one call writes the line.
 */
#include "tools/report/read/say.h"

#include <cstdio>

namespace halfcell::report {

void Say(const std::string& text) {
  const std::string line = "halfcell-report: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace halfcell::report
