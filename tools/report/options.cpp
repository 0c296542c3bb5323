/*
 * Turns the argument list into Options, a help or version request, or a usage error. One table of
 * option rows drives the parser, the help text and the reading of sidecar settings, so all three
 * share the same names. A row's read function changes a Parsing or returns an outcome that ends
 * the work, and the rules between options run only after the last argument.
 */
#include "tools/report/options.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "tools/report/options_table.h"

namespace halfcell::report {
namespace {

using namespace option_rows;

const OptionRow* RowNamed(std::string_view name) {
  for (const OptionRow& row : Table()) {
    // Rows without a short name hold an empty one, so an empty name must not match here.
    if (name == row.short_name && !name.empty()) return &row;
    if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return &row;
  }
  return nullptr;
}

// A report named "x.png", "x.svg" or "x.html" without --format is what its name says, not a PDF
// under that name; any other name is a PDF, as --format's default.
void FormatFromOutputName(Parsing& p) {
  if (p.format_given || !p.options.output) return;
  // Without a dot rfind gives npos, which min turns into the length, so the extension is empty and
  // the format stays. "deck.PNG" is compared as ".png".
  std::string extension =
      p.options.output->substr(std::min(p.options.output->size(), p.options.output->rfind('.')));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".svg") p.options.format = PageFormat::kSvg;
  if (extension == ".png") p.options.format = PageFormat::kPng;
  if (extension == ".html" || extension == ".htm") p.options.format = PageFormat::kHtml;
}

// The rules between options, once all are read.
Outcome Checked(Parsing& p) {
  // Must come before the several-files rule, which asks about the format that a name such as
  // page.png may just have set.
  FormatFromOutputName(p);
  const Options& o = p.options;
  if (p.modes > 1) return Usage("--stats, --json and --show exclude one another");
  if (o.mode != Mode::kReport && (o.output || p.format_given)) {
    return Usage("-o and --format are for a report, not with --stats, --json or --show");
  }
  if (o.files.empty()) return Usage("no FILE given");
  if (o.output && !OneFileForAll(o.format) && o.files.size() > 1) {
    return Usage(
        "with several files, --format svg or png writes <base>.svg or <base>.png "
        "beside each survey; -o names a single file");
  }
  return o;
}

// Where the help of each option starts on its line.
constexpr std::size_t kHelpColumn = 25;

}  // namespace

std::string UsageText() {
  std::string text =
      "Usage: halfcell-report [options] FILE...\n"
      "Turns half-cell potential surveys (a .grd grid, or a survey .raw that is converted\n"
      "first) into a report: a potential map with contours, a cumulative frequency plot\n"
      "and the statistics of the readings.\n"
      "\n";
  for (const OptionRow& row : Table()) {
    std::string line =
        row.short_name.empty() ? "      " : "  " + std::string(row.short_name) + ", ";
    line += *row.names.begin();
    if (!row.value_name.empty()) {
      line += ' ';
      line += row.value_name;
    }
    // At least one space follows the name even when it runs past the help column.
    line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
    for (std::string_view help : row.help) {
      text += line + std::string(help) + "\n";
      line.assign(kHelpColumn, ' ');
    }
  }
  text +=
      "\n"
      "Exit status: 0 when every file was done (warnings included, unless --strict), 1 when\n"
      "any failed, 2 for a usage error.\n";
  return text;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  Parsing p;
  bool only_files = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (only_files || a.empty() || a[0] != '-' || a == "-") {
      p.options.files.push_back(a);
      continue;
    }
    if (a == "--") {
      only_files = true;
      continue;
    }
    // --name=value and --name value are both accepted.
    std::string name = a;
    std::optional<std::string> value;
    // Splits at the first '=' only, so a value may hold more of them; a single-dash name is not
    // split.
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (a.size() > 2 && a.starts_with("-j")) {
      name = "-j";  // -j8 as well as -j 8
      value = a.substr(2);
    }
    const OptionRow* row = RowNamed(name);
    if (row == nullptr) return UsageError{"unknown option " + name};
    if (row->takes == Takes::kNothing && value) {
      return UsageError{"option " + name + " takes no value"};
    }
    if (row->takes == Takes::kValue && !value) {
      if (i + 1 == arguments.size()) return UsageError{"option " + name + " needs a value"};
      // The next argument is taken whatever it looks like, so a value such as -600,0 may begin
      // with a dash.
      value = arguments[++i];
    }
    // An outcome here ends parsing at once: later arguments are not read and Checked does not run.
    if (Outcome end = row->read(p, name, row->takes == Takes::kValue ? *value : "")) return *end;
    // Stored under the row's first name, whichever spelling was typed, because Given is asked by
    // that name.
    p.options.given.emplace_back(*row->names.begin());
  }
  return *Checked(p);
}

std::optional<std::string> ReadSetting(Options& o, std::string_view option,
                                       const std::string& value) {
  const OptionRow* row = RowNamed(option);
  if (row == nullptr || row->takes != Takes::kValue) return "no setting " + std::string(option);
  // The row works on a copy, so a refused value leaves o as it was, while settings accepted
  // earlier are carried along.
  Parsing p;
  p.options = o;
  if (Outcome end = row->read(p, std::string(option), value)) {
    if (const auto* usage = std::get_if<UsageError>(&*end)) return usage->message;
    return "no setting " + std::string(option);
  }
  o = std::move(p.options);
  return std::nullopt;
}

PageSettings PageSettingsOf(const Options& o) {
  PageSettings settings;
  settings.interval = o.interval;
  // Resolved at the time of the call, so Interpret must have run first where fitted populations
  // may replace the electrode's thresholds.
  settings.thresholds = o.ThresholdsInForce();
  settings.colours = o.colours;
  settings.auto_scale = o.auto_scale;
  settings.probability = o.probability;
  return settings;
}

}  // namespace halfcell::report
