// What halfcell convert says of each file: one line on standard error (with a bar of progress
// below the lines where standard error is a terminal and more than four files are named), and
// with --json one JSON object per file on standard output; -q leaves the lines out. A line
// shows a name through Printable and the JSON escapes the controls, so that no name reaches a
// terminal as a control character.
#pragma once

#include <cstddef>
#include <string>

#include "app/convert_options.h"

namespace halfcell::convert {

// The outcome of one file's conversion.
struct Result {
  bool converted = false;
  int nx = 0;
  int ny = 0;
  long readings = 0;
  float minimum = 0;
  float maximum = 0;
  int number = 0;
  std::string where;
  long line = 0;
  std::string lost;  // a worker that gave no result: why
};

class Reporter {
 public:
  Reporter(const Options& options, std::size_t total);

  // Says the result of one file, in the order the files were named.
  void Report(const Survey& survey, const Result& r);
  // Clears the bar and writes out what is buffered.
  void Finish();
  bool Failed() const { return failed_; }

 private:
  void DrawBar();

  const Options& options_;
  std::size_t total_;
  bool bar_;
  std::size_t done_ = 0;
  bool failed_ = false;
};

}  // namespace halfcell::convert
