/*
 * Writes a Result as one line of blank-separated fields and reads it back. Both functions must
 * keep the same order of fields. The reason for a lost worker is not carried, since such a worker
 * sends no line.
 */
#include "app/convert_workers_message.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace halfcell::convert {

std::string EncodeResult(const Result& r) {
  std::ostringstream out;
  char minimum[32];
  char maximum[32];
  // Nine significant digits bring a float back exactly.
  std::snprintf(minimum, sizeof minimum, "%.9g", r.minimum);
  std::snprintf(maximum, sizeof maximum, "%.9g", r.maximum);
  out << r.converted << ' ' << r.nx << ' ' << r.ny << ' ' << r.readings << ' ' << minimum << ' '
      << maximum << ' ' << r.number << ' ' << r.line << ' ' << r.where << '\n';
  return out.str();
}

// The range is read as words and then by strtof, which also accepts "inf" and "nan"; stream
// extraction into a float would fail on them. The step comes last and is read outside the test
// because it is empty after a success.
std::optional<Result> DecodeResult(const std::string& text) {
  std::istringstream in(text);
  Result r;
  std::string minimum;
  std::string maximum;
  if (!(in >> r.converted >> r.nx >> r.ny >> r.readings >> minimum >> maximum >> r.number >>
        r.line)) {
    return std::nullopt;
  }
  r.minimum = std::strtof(minimum.c_str(), nullptr);
  r.maximum = std::strtof(maximum.c_str(), nullptr);
  in >> r.where;
  return r;
}

}  // namespace halfcell::convert
