/*
 * Parses the convert command's arguments and works out the names for each file. ReadOptions fills
 * an Options and gives 0, or prints one error and gives 2. SurveyNamed then makes a Survey from
 * one typed name: its base without the extension and the base of its outputs. A name that has no
 * exact form in the program's characters is not refused here but marked unrepresentable, and so
 * fails as a single file later.
 */
#include "app/convert_options.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>

#include "app/command_line.h"
#include "ground/ascii.h"
#include "platform/name_encoding.h"

namespace halfcell::convert {
namespace {

// The command line holds names in the locale's encoding; the program's are code page 437.
std::optional<std::string> InProgramCharacters(const std::string& name) {
  // Without UTF-8 names the bytes are taken as they are, and the result is never nullopt.
  if (!platform::LocaleNamesAreUtf8()) return name;
  return platform::ExactProgramNameOf(name);
}

// Returns the status so that ReadOptions can print and leave in one statement.
int UsageError(const std::string& text) {
  std::fprintf(stderr, "halfcell convert: %s; %s\n", text.c_str(), kConvertUsage);
  return 2;
}

// The whole text must be the number: "8" gives 8, while "8x", "+8", "", "0" and a number too large
// for int give nullopt.
std::optional<int> PositiveNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

}  // namespace

int ReadOptions(const std::vector<std::string>& arguments, Options& options) {
  bool only_files = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument and a lone "-" are taken as file names, as is everything after "--".
    // Options and files may otherwise be mixed.
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
      continue;
    }
    const bool takes_value = argument == "-o" || argument == "-j";
    // Checked before the branches below, which step i on to the value without a test of their own.
    if (takes_value && i + 1 >= arguments.size()) {
      return UsageError("'" + argument + "' needs a value");
    }
    // The number of jobs may come attached, as -j8.
    const bool jobs_attached = argument.size() > 2 && argument.starts_with("-j");
    if (argument == "--") {
      only_files = true;
    } else if (argument == "-o") {
      options.output_directory = arguments[++i];
    } else if (argument == "-j" || jobs_attached) {
      // Both forms end here: "-j8" gives "8" from the argument itself, "-j 8" takes the next one.
      // "-jx" is therefore a bad number, not an unknown option.
      const std::string value = jobs_attached ? argument.substr(2) : arguments[++i];
      const std::optional<int> jobs = PositiveNumber(value);
      if (!jobs)
        return UsageError("-j wants a whole number from 1, not '" + Printable(value) + "'");
      options.jobs = *jobs;
    } else if (argument == "-q") {
      options.quiet = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--no-backup") {
      options.backup = false;
    } else {
      return UsageError("unknown option '" + Printable(argument) + "'");
    }
  }
  if (options.files.empty()) return UsageError("no FILE given");
  return 0;
}

Survey SurveyNamed(const std::string& typed, const std::string& output_directory) {
  const std::optional<std::string> name = InProgramCharacters(typed);
  const std::optional<std::string> directory = InProgramCharacters(output_directory);
  Survey survey{typed, name.value_or(typed), "", name && directory};
  const std::string& base = survey.base;
  // More than four characters are required so that a base is left: "A.RAW" becomes "A", but ".raw"
  // stays whole.
  if (base.size() > 4 && platform::AsciiUpper(base.substr(base.size() - 4)) == ".RAW") {
    survey.base = base.substr(0, base.size() - 4);
  }
  // Without -o the outputs go beside the survey.
  survey.output_base = survey.base;
  if (!output_directory.empty()) {
    const std::size_t slash = survey.base.rfind('/');
    const std::string own =
        slash == std::string::npos ? survey.base : survey.base.substr(slash + 1);
    survey.output_base = output_directory + (output_directory.back() == '/' ? "" : "/") + own;
  }
  return survey;
}

}  // namespace halfcell::convert
