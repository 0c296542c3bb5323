#include "tools/report/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

}  // namespace

std::string UsageText() {
  return "Usage: halfcell-report [options] FILE...\n"
         "Turns half-cell potential surveys (a .grd grid, or a survey .raw that is converted\n"
         "first) into a report: a potential map with contours, a cumulative frequency plot\n"
         "and the statistics of the readings.\n"
         "\n"
         "  -o, --output FILE      the report (default <base>.pdf for one file, report.pdf\n"
         "                         for several)\n"
         "      --format FORMAT    pdf (one page per survey), svg or png (one file per survey)\n"
         "      --interval MV      contour interval in mV (default 50)\n"
         "      --spacing D        distance between readings (default 1), for grids in\n"
         "                         reading positions (0 to nx-1); a header with real\n"
         "                         coordinates wins\n"
         "      --origin X,Y       survey coordinates of row 1, column 1 (default 0,0)\n"
         "      --units NAME       name of the spacing's unit (default m)\n"
         "      --electrode E      cse, sce or agcl: the reference electrode (default cse)\n"
         "      --thresholds A,B   the two class thresholds in mV, instead of the electrode's\n"
         "      --scale LOW,HIGH   the map's colour scale in mV (default -600,0 for CSE, moved\n"
         "                         with the electrode); 'auto' stretches each page's own\n"
         "      --colours MODE     continuous (default) or classes: one colour per class\n"
         "      --probability      the cumulative plot on a normal-probability axis\n"
         "      --volts            readings are in volts: multiply them by 1000\n"
         "      --strict           any warning is an error for that file (exit status 1)\n"
         "      --structure TEXT   the structure surveyed, for the page's heading\n"
         "      --element TEXT     the element (deck, span, wall)\n"
         "      --date YYYY-MM-DD  the survey's date\n"
         "      --operator TEXT    who took the readings\n"
         "      --notes TEXT       conditions: weather, temperature, pre-wetting\n"
         "                         (each of these five also from <base>.json beside a survey)\n"
         "      --geotiff          also write each survey as <base>.tif for GIS software\n"
         "      --stats            print the statistics as a table; no report\n"
         "      --json             print the statistics as JSON; no report\n"
         "      --show             draw each map in the terminal; no report\n"
         "  -h, --help             this text\n"
         "      --version          the version\n"
         "\n"
         "Exit status: 0 when every file was done (warnings included, unless --strict), 1 when\n"
         "any failed, 2 for a usage error.\n";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  Options o;
  int modes = 0;
  bool format_given = false;
  bool only_files = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (only_files || a.empty() || a[0] != '-' || a == "-") {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      only_files = true;
      continue;
    }
    // --name=value and --name value are both accepted.
    std::string name = a;
    std::optional<std::string> inline_value;
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    auto missing = [&] { return UsageError{"option " + name + " needs a value"}; };
    if (name == "-h" || name == "--help") return HelpRequest{};
    if (name == "--version") return VersionRequest{};
    if (name == "--stats" || name == "--json" || name == "--show" || name == "--geotiff" ||
        name == "--volts" || name == "--strict" || name == "--probability") {
      if (inline_value) return UsageError{"option " + name + " takes no value"};
      bool* flag = name == "--geotiff"       ? &o.geotiff
                   : name == "--volts"       ? &o.volts
                   : name == "--strict"      ? &o.strict
                   : name == "--probability" ? &o.probability
                                             : nullptr;
      if (flag != nullptr) {
        *flag = true;
        continue;
      }
      modes += 1;
      o.mode = name == "--stats" ? Mode::kStats : name == "--json" ? Mode::kJson : Mode::kShow;
      continue;
    }
    if (name == "-o" || name == "--output") {
      const auto v = value();
      if (!v || v->empty()) return missing();
      o.output = *v;
    } else if (name == "--format") {
      const auto v = value();
      if (!v) return missing();
      if (*v == "pdf") {
        o.format = PageFormat::kPdf;
      } else if (*v == "svg") {
        o.format = PageFormat::kSvg;
      } else if (*v == "png") {
        o.format = PageFormat::kPng;
      } else {
        return UsageError{"unknown format '" + *v + "' (pdf, svg or png)"};
      }
      format_given = true;
    } else if (name == "--interval" || name == "--spacing") {
      const auto v = value();
      if (!v) return missing();
      const auto number = ParseNumber(*v);
      if (!number || *number <= 0) return UsageError{name + " needs a positive number"};
      if (name == "--interval") {
        o.interval = *number;
      } else {
        o.spacing = *number;
      }
    } else if (name == "--units") {
      const auto v = value();
      if (!v) return missing();
      o.units = *v;
    } else if (name == "--electrode") {
      const auto v = value();
      if (!v) return missing();
      const auto e = ElectrodeOfKey(*v);
      if (!e) return UsageError{"unknown electrode '" + *v + "' (cse, sce or agcl)"};
      o.electrode = *e;
    } else if (name == "--thresholds") {
      const auto v = value();
      if (!v) return missing();
      const auto t = ParseThresholds(*v);
      if (!t) return UsageError{"--thresholds needs two numbers in mV, as -200,-350"};
      o.thresholds = t;
    } else if (name == "--origin") {
      const auto v = value();
      if (!v) return missing();
      const auto pair = ParsePair(*v);
      if (!pair) return UsageError{"--origin needs two numbers, as 100,25"};
      o.origin_x = pair->first;
      o.origin_y = pair->second;
    } else if (name == "--scale") {
      const auto v = value();
      if (!v) return missing();
      if (*v == "auto") {
        o.auto_scale = true;
        o.scale.reset();
        continue;
      }
      const auto pair = ParsePair(*v);
      if (!pair || pair->first == pair->second) {
        return UsageError{"--scale needs two different numbers in mV, as -600,0, or auto"};
      }
      o.scale = std::pair{std::min(pair->first, pair->second), std::max(pair->first, pair->second)};
      o.auto_scale = false;
    } else if (name == "--colours" || name == "--colors") {
      const auto v = value();
      if (!v) return missing();
      if (*v == "continuous") {
        o.colours = ColourMode::kContinuous;
      } else if (*v == "classes") {
        o.colours = ColourMode::kClasses;
      } else {
        return UsageError{"unknown colours '" + *v + "' (continuous or classes)"};
      }
    } else if (name == "--structure" || name == "--element" || name == "--date" ||
               name == "--operator" || name == "--notes") {
      const auto v = value();
      if (!v) return missing();
      if (name == "--date" && !IsSurveyDate(*v)) {
        return UsageError{"--date needs a date written YYYY-MM-DD, as 2026-05-14"};
      }
      auto field = name == "--structure"  ? &SurveyFacts::structure
                   : name == "--element"  ? &SurveyFacts::element
                   : name == "--date"     ? &SurveyFacts::date
                   : name == "--operator" ? &SurveyFacts::operator_name
                                          : &SurveyFacts::notes;
      o.facts.*field = *v;
    } else {
      return UsageError{"unknown option " + name};
    }
  }
  if (modes > 1) return UsageError{"--stats, --json and --show exclude one another"};
  if (o.mode != Mode::kReport && (o.output || format_given)) {
    return UsageError{"-o and --format are for a report, not with --stats, --json or --show"};
  }
  if (o.files.empty()) return UsageError{"no FILE given"};
  if (o.output && o.format != PageFormat::kPdf && o.files.size() > 1) {
    return UsageError{
        "with several files, --format svg or png writes <base>.svg or <base>.png "
        "beside each survey; -o names a single file"};
  }
  return o;
}

}  // namespace halfcell::report
