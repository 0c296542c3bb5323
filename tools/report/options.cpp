#include "tools/report/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace halfcell::report {
namespace {

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::pair<double, double>> ParsePair(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto a = ParseNumber(text.substr(0, comma));
  const auto b = ParseNumber(text.substr(comma + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

std::optional<Thresholds> ParseThresholds(const std::string& text) {
  const auto pair = ParsePair(text);
  if (!pair) return std::nullopt;
  return Thresholds{std::max(pair->first, pair->second), std::min(pair->first, pair->second)};
}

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

Outcome Usage(std::string message) { return UsageError{std::move(message)}; }

Outcome Switch(bool Options::*flag, Parsing& p) {
  p.options.*flag = true;
  return std::nullopt;
}

Outcome ModeOption(Mode mode, Parsing& p) {
  p.modes += 1;
  p.options.mode = mode;
  return std::nullopt;
}

Outcome Fact(std::optional<std::string> SurveyFacts::*field, Parsing& p, const std::string& v) {
  p.options.facts.*field = v;
  return std::nullopt;
}

Outcome PositiveNumber(std::optional<double>& number, const std::string& name,
                       const std::string& v) {
  number = ParseNumber(v);
  if (!number || *number <= 0) return Usage(name + " needs a positive number");
  return std::nullopt;
}

Outcome ReadFormat(Parsing& p, const std::string&, const std::string& v) {
  if (v == "pdf") {
    p.options.format = PageFormat::kPdf;
  } else if (v == "svg") {
    p.options.format = PageFormat::kSvg;
  } else if (v == "png") {
    p.options.format = PageFormat::kPng;
  } else {
    return Usage("unknown format '" + v + "' (pdf, svg or png)");
  }
  p.format_given = true;
  return std::nullopt;
}

Outcome ReadScale(Parsing& p, const std::string&, const std::string& v) {
  Options& o = p.options;
  if (v == "auto") {
    o.auto_scale = true;
    o.scale.reset();
    return std::nullopt;
  }
  const auto pair = ParsePair(v);
  if (!pair || pair->first == pair->second) {
    return Usage("--scale needs two different numbers in mV, as -600,0, or auto");
  }
  o.scale = std::pair{std::min(pair->first, pair->second), std::max(pair->first, pair->second)};
  o.auto_scale = false;
  return std::nullopt;
}

Outcome ReadColours(Parsing& p, const std::string&, const std::string& v) {
  if (v == "continuous") {
    p.options.colours = ColourMode::kContinuous;
  } else if (v == "classes") {
    p.options.colours = ColourMode::kClasses;
  } else {
    return Usage("unknown colours '" + v + "' (continuous or classes)");
  }
  return std::nullopt;
}

// Every option, in the order of --help.
constexpr std::string_view kEachOfFive =
    "(each of these five also from <base>.json beside a survey)";
const OptionRow kOptions[] = {
    {{"--output"},
     "-o",
     Takes::kValue,
     "FILE",
     {"the report (default <base>.pdf for one file, report.pdf", "for several)"},
     [](Parsing& p, const std::string& name, const std::string& v) -> Outcome {
       if (v.empty()) return Usage("option " + name + " needs a value");
       p.options.output = v;
       return std::nullopt;
     }},
    {{"--format"},
     "",
     Takes::kValue,
     "FORMAT",
     {"pdf (one page per survey), svg or png (one file per survey)"},
     ReadFormat},
    {{"--interval"},
     "",
     Takes::kValue,
     "MV",
     {"contour interval in mV (default 50)"},
     [](Parsing& p, const std::string& name, const std::string& v) -> Outcome {
       std::optional<double> number;
       if (auto error = PositiveNumber(number, name, v)) return error;
       p.options.interval = *number;
       return std::nullopt;
     }},
    {{"--spacing"},
     "",
     Takes::kValue,
     "D",
     {"distance between readings (default 1), for grids in",
      "reading positions (0 to nx-1); a header with real", "coordinates wins"},
     [](Parsing& p, const std::string& name, const std::string& v) -> Outcome {
       return PositiveNumber(p.options.spacing, name, v);
     }},
    {{"--origin"},
     "",
     Takes::kValue,
     "X,Y",
     {"survey coordinates of row 1, column 1 (default 0,0)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       const auto pair = ParsePair(v);
       if (!pair) return Usage("--origin needs two numbers, as 100,25");
       p.options.origin_x = pair->first;
       p.options.origin_y = pair->second;
       return std::nullopt;
     }},
    {{"--units"},
     "",
     Takes::kValue,
     "NAME",
     {"name of the spacing's unit (default m)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       p.options.units = v;
       return std::nullopt;
     }},
    {{"--electrode"},
     "",
     Takes::kValue,
     "E",
     {"cse, sce or agcl: the reference electrode (default cse)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       const auto e = ElectrodeOfKey(v);
       if (!e) return Usage("unknown electrode '" + v + "' (cse, sce or agcl)");
       p.options.electrode = *e;
       return std::nullopt;
     }},
    {{"--thresholds"},
     "",
     Takes::kValue,
     "A,B",
     {"the two class thresholds in mV, instead of the electrode's"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       const auto t = ParseThresholds(v);
       if (!t) return Usage("--thresholds needs two numbers in mV, as -200,-350");
       p.options.thresholds = t;
       return std::nullopt;
     }},
    {{"--scale"},
     "",
     Takes::kValue,
     "LOW,HIGH",
     {"the map's colour scale in mV (default -600,0 for CSE, moved",
      "with the electrode); 'auto' stretches each page's own"},
     ReadScale},
    {{"--colours", "--colors"},
     "",
     Takes::kValue,
     "MODE",
     {"continuous (default) or classes: one colour per class"},
     ReadColours},
    {{"--probability"},
     "",
     Takes::kNothing,
     "",
     {"the cumulative plot on a normal-probability axis"},
     [](Parsing& p, const std::string&, const std::string&) {
       return Switch(&Options::probability, p);
     }},
    {{"--volts"},
     "",
     Takes::kNothing,
     "",
     {"readings are in volts: multiply them by 1000"},
     [](Parsing& p, const std::string&, const std::string&) { return Switch(&Options::volts, p); }},
    {{"--strict"},
     "",
     Takes::kNothing,
     "",
     {"any warning is an error for that file (exit status 1)"},
     [](Parsing& p, const std::string&, const std::string&) {
       return Switch(&Options::strict, p);
     }},
    {{"--structure"},
     "",
     Takes::kValue,
     "TEXT",
     {"the structure surveyed, for the page's heading"},
     [](Parsing& p, const std::string&, const std::string& v) {
       return Fact(&SurveyFacts::structure, p, v);
     }},
    {{"--element"},
     "",
     Takes::kValue,
     "TEXT",
     {"the element (deck, span, wall)"},
     [](Parsing& p, const std::string&, const std::string& v) {
       return Fact(&SurveyFacts::element, p, v);
     }},
    {{"--date"},
     "",
     Takes::kValue,
     "YYYY-MM-DD",
     {"the survey's date"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       if (!IsSurveyDate(v)) return Usage("--date needs a date written YYYY-MM-DD, as 2026-05-14");
       return Fact(&SurveyFacts::date, p, v);
     }},
    {{"--operator"},
     "",
     Takes::kValue,
     "TEXT",
     {"who took the readings"},
     [](Parsing& p, const std::string&, const std::string& v) {
       return Fact(&SurveyFacts::operator_name, p, v);
     }},
    {{"--notes"},
     "",
     Takes::kValue,
     "TEXT",
     {"conditions: weather, temperature, pre-wetting", kEachOfFive},
     [](Parsing& p, const std::string&, const std::string& v) {
       return Fact(&SurveyFacts::notes, p, v);
     }},
    {{"--geotiff"},
     "",
     Takes::kNothing,
     "",
     {"also write each survey as <base>.tif for GIS software"},
     [](Parsing& p, const std::string&, const std::string&) {
       return Switch(&Options::geotiff, p);
     }},
    {{"--stats"},
     "",
     Takes::kNothing,
     "",
     {"print the statistics as a table; no report"},
     [](Parsing& p, const std::string&, const std::string&) {
       return ModeOption(Mode::kStats, p);
     }},
    {{"--json"},
     "",
     Takes::kNothing,
     "",
     {"print the statistics as JSON; no report"},
     [](Parsing& p, const std::string&, const std::string&) { return ModeOption(Mode::kJson, p); }},
    {{"--show"},
     "",
     Takes::kNothing,
     "",
     {"draw each map in the terminal; no report"},
     [](Parsing& p, const std::string&, const std::string&) { return ModeOption(Mode::kShow, p); }},
    {{"--help"},
     "-h",
     Takes::kEnd,
     "",
     {"this text"},
     [](Parsing&, const std::string&, const std::string&) -> Outcome { return HelpRequest{}; }},
    {{"--version"},
     "",
     Takes::kEnd,
     "",
     {"the version"},
     [](Parsing&, const std::string&, const std::string&) -> Outcome { return VersionRequest{}; }},
};

const OptionRow* RowNamed(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.short_name && !name.empty()) return &row;
    if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return &row;
  }
  return nullptr;
}

// The rules between options, once all are read.
Outcome Checked(Parsing& p) {
  const Options& o = p.options;
  if (p.modes > 1) return Usage("--stats, --json and --show exclude one another");
  if (o.mode != Mode::kReport && (o.output || p.format_given)) {
    return Usage("-o and --format are for a report, not with --stats, --json or --show");
  }
  if (o.files.empty()) return Usage("no FILE given");
  if (o.output && o.format != PageFormat::kPdf && o.files.size() > 1) {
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
  for (const OptionRow& row : kOptions) {
    std::string line =
        row.short_name.empty() ? "      " : "  " + std::string(row.short_name) + ", ";
    line += *row.names.begin();
    if (!row.value_name.empty()) {
      line += ' ';
      line += row.value_name;
    }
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
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    const OptionRow* row = RowNamed(name);
    if (row == nullptr) return UsageError{"unknown option " + name};
    if (row->takes == Takes::kNothing && value) {
      return UsageError{"option " + name + " takes no value"};
    }
    if (row->takes == Takes::kValue && !value) {
      if (i + 1 == arguments.size()) return UsageError{"option " + name + " needs a value"};
      value = arguments[++i];
    }
    if (Outcome end = row->read(p, name, row->takes == Takes::kValue ? *value : "")) return *end;
  }
  return *Checked(p);
}

}  // namespace halfcell::report
