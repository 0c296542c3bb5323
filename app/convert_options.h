// The command line of halfcell convert: its options, and each FILE as the survey option 2
// would be given (the base name in the program's characters, where its outputs go). A usage
// error is said on standard error with the usage line, and gives exit status 2.
#pragma once

#include <string>
#include <vector>

namespace halfcell::convert {

inline constexpr char kConvertUsage[] =
    "usage: halfcell convert [-o DIR] [-j N] [-q] [--json] [--no-backup] FILE...";

struct Options {
  std::string output_directory;
  int jobs = 0;
  bool quiet = false;
  bool json = false;
  bool backup = true;
  std::vector<std::string> files;
};

struct Survey {
  std::string typed;  // as given, for the report
  // In the program's characters (code page 437), as option 2 would have them typed.
  std::string base;
  std::string output_base;
  bool representable = true;  // every character of the name has its code page 437 byte
};

// Reads the options into `options`. Returns the exit status of a usage error, or 0.
int ReadOptions(const std::vector<std::string>& arguments, Options& options);

// The name as typed, without an extension .raw in any letter case: the base name option 2
// wants. The outputs take it as typed, or its last part inside -o DIR.
Survey SurveyNamed(const std::string& typed, const std::string& output_directory);

}  // namespace halfcell::convert
