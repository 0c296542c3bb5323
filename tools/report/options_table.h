// The options of halfcell-report as a table: each row names an option, says whether it takes
// a value, reads and checks the value, and holds its lines of --help. The parser and --help
// both go through the table, so that an option is added in one place.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/report/options.h"

namespace halfcell::report::option_rows {

// The command line as read so far.
struct Parsing {
  Options options;
  int modes = 0;
  bool format_given = false;
};

// What reading one option comes to: nothing, to go on with the next argument, or what the
// whole command line comes to (a usage error, or help or the version asked for).
using Outcome = std::optional<ParsedCommandLine>;

enum class Takes {
  kNothing,  // a switch: "--strict=yes" is a usage error
  kValue,    // the rest after '=' or the next argument, whatever it looks like
  kEnd,      // help and version: the command line ends here, whatever follows
};

struct OptionRow {
  std::initializer_list<std::string_view> names;  // --help shows the first
  std::string_view short_name;                    // "-o", or empty
  Takes takes;
  std::string_view value_name;                   // what --help calls the value
  std::initializer_list<std::string_view> help;  // the lines of --help
  // Reads `value` ("" for a switch) into `p`; `name` is the option as it was written.
  Outcome (*read)(Parsing& p, const std::string& name, const std::string& value);
};

Outcome Usage(std::string message);

// Every option, in the order of --help.
std::span<const OptionRow> Table();

}  // namespace halfcell::report::option_rows
