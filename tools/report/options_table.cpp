// Data rather than code: most of this file is the table of options, kOptions, from which the
// command line is read and --help is written, which is why it runs past 400 lines. The
// readers of the options' values stand before it.
#include "tools/report/options_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace halfcell::report::option_rows {
namespace {

// The whole text must be one finite number. std::from_chars stops at the first character it can't
// use, so ptr != end refuses "50mV"; empty text, a leading space or a leading '+' fails at once.
// It does accept "inf" and "nan", which is why isfinite is asked too.
std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Splits at the first comma only and leaves the rest to ParseNumber: "1,2,3" is refused because
// "2,3" isn't one number, and "5," because its second half is empty. A space after the comma is
// refused as well.
std::optional<std::pair<double, double>> ParsePair(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto a = ParseNumber(text.substr(0, comma));
  const auto b = ParseNumber(text.substr(comma + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// Either order; two equal values make no middle class and are refused.
std::optional<Thresholds> ParseThresholds(const std::string& text) {
  const auto pair = ParsePair(text);
  if (!pair || pair->first == pair->second) return std::nullopt;
  // The larger number goes first, so "-350,-200" and "-200,-350" both give {-200, -350}.
  return Thresholds{std::max(pair->first, pair->second), std::min(pair->first, pair->second)};
}

// The pointer to member lets one function serve the switches. An empty Outcome tells the parser to
// go on, and giving a switch twice changes nothing more.
Outcome Switch(bool Options::*flag, Parsing& p) {
  p.options.*flag = true;
  return std::nullopt;
}

// The last mode given wins in options.mode, while the count keeps the fact that there were
// several: --stats --json leaves kJson with modes at 2. The same option given twice counts twice
// too.
Outcome ModeOption(Mode mode, Parsing& p) {
  p.modes += 1;
  p.options.mode = mode;
  return std::nullopt;
}

// Stores the text unchecked, so an empty value still fills the optional and differs from an option
// never given. A caller with a rule to apply, as --date has, must check first.
Outcome Fact(std::optional<std::string> SurveyFacts::*field, Parsing& p, const std::string& v) {
  p.options.facts.*field = v;
  return std::nullopt;
}

Outcome PositiveNumber(std::optional<double>& number, const std::string& name,
                       const std::string& v) {
  // Written before the check, so after an error `number` is empty or holds the refused value. That
  // does no harm as long as the caller returns the error, which ends the command line.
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
  } else if (v == "html") {
    p.options.format = PageFormat::kHtml;
  } else {
    return Usage("unknown format '" + v + "' (pdf, svg, png or html)");
  }
  // Reached only after a known name. It lets a later step tell "--format pdf" from no --format at
  // all, which the format field alone may not show.
  p.format_given = true;
  return std::nullopt;
}

// A fixed scale and an automatic one exclude each other: each branch undoes the other's field, so
// the last --scale given wins. After "--scale auto --scale -600,0" the pair is set and auto_scale
// is false.
Outcome ReadScale(Parsing& p, const std::string&, const std::string& v) {
  Options& o = p.options;
  if (v == "auto") {
    o.auto_scale = true;
    o.scale.reset();
    return std::nullopt;
  }
  const auto pair = ParsePair(v);
  // Equal ends would make a scale of no width, so they are refused along with text that isn't a
  // pair.
  if (!pair || pair->first == pair->second) {
    return Usage("--scale needs two different numbers in mV, as -600,0, or auto");
  }
  // Low end first, whichever way it was typed: "0,-600" is kept as {-600, 0}. This is the opposite
  // order to the one ParseThresholds gives.
  o.scale = std::pair{std::min(pair->first, pair->second), std::max(pair->first, pair->second)};
  o.auto_scale = false;
  return std::nullopt;
}

// Names are compared exactly, capitals included, and an unknown one leaves the mode as it was.
Outcome ReadColours(Parsing& p, const std::string&, const std::string& v) {
  if (v == "continuous") {
    p.options.colours = ColourMode::kContinuous;
  } else if (v == "classes") {
    p.options.colours = ColourMode::kByClass;
  } else {
    return Usage("unknown colours '" + v + "' (continuous or classes)");
  }
  return std::nullopt;
}

// Closes the help of --notes and counts the rows --structure, --element, --date, --operator and
// --notes. Keep those five together and in front of it, or change the wording when a row is added
// or moved.
constexpr std::string_view kEachOfFive =
    "(each of these five also from <base>.json beside a survey)";
// A data table, one row per option: it makes the file longer than the others, and is meant to.
const OptionRow kOptions[] = {
    {{"--output"},
     "-o",
     Takes::kValue,
     "FILE",
     {"the report (default <base>.pdf for one file, report.pdf",
      "for several); a name ending in .svg, .png or .html gives that format"},
     [](Parsing& p, const std::string& name, const std::string& v) -> Outcome {
       // "--output=" arrives here as an empty value, which names no file. `name` is the spelling
       // the user typed, so the message says -o or --output accordingly.
       if (v.empty()) return Usage("option " + name + " needs a value");
       p.options.output = v;
       return std::nullopt;
     }},
    {{"--format"},
     "",
     Takes::kValue,
     "FORMAT",
     {"pdf (one page per survey), svg or png (one file per survey),",
      "html (one page to explore in a browser, a section per survey)"},
     ReadFormat},
    {{"--interval"},
     "",
     Takes::kValue,
     "MV",
     {"contour interval in mV (default 50)"},
     [](Parsing& p, const std::string& name, const std::string& v) -> Outcome {
       // Read into a local first, so that the interval changes only once the number has passed the
       // check.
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
       // PositiveNumber fills the optional field directly. Left empty it means that no spacing was
       // given, which a stored default of 1 couldn't show.
       return PositiveNumber(p.options.spacing, name, v);
     }},
    {{"--origin"},
     "",
     Takes::kValue,
     "X,Y",
     {"survey coordinates of the bottom left cell (default 0,0)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       // Any two finite numbers will do, equal or negative ones included, since this is a point
       // and not a range. X comes first and the order is kept.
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
       // The key is looked up before anything is stored, so an unknown one leaves the electrode as
       // it was.
       const auto e = ElectrodeOfKey(v);
       if (!e) return Usage("unknown electrode '" + v + "' (cse, sce or agcl)");
       p.options.electrode = *e;
       return std::nullopt;
     }},
    {{"--thresholds"},
     "",
     Takes::kValue,
     "A,B",
     {"the two class thresholds in mV, in either order, instead of", "the electrode's",
      "(--spacing to --thresholds also from <base>.json)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       // The word "structure" stands in place of a pair. The flag and the pair exclude each other
       // as in ReadScale: each branch clears the other, and the last --thresholds given wins.
       if (v == "structure") {
         p.options.structure_thresholds = true;
         p.options.thresholds.reset();
         return std::nullopt;
       }
       const auto t = ParseThresholds(v);
       if (!t) {
         return Usage("--thresholds needs two different numbers in mV, as -200,-350, or structure");
       }
       p.options.thresholds = t;
       p.options.structure_thresholds = false;
       return std::nullopt;
     }},
    {{"--together"},
     "",
     Takes::kNothing,
     "",
     {"fit the populations of every FILE together, each shifted", "to copper/copper sulfate"},
     [](Parsing& p, const std::string&, const std::string&) {
       // Switch already returns an Outcome, so the lambda needs no return type. Those that return
       // both std::nullopt and Usage(...) must name it, because deduction would find two different
       // types.
       return Switch(&Options::together, p);
     }},
    {{"--repair-below"},
     "",
     Takes::kValue,
     "MV",
     {"the repair outline holds the cells more negative than MV",
      "(default the active threshold in force)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       // Zero and negative numbers are welcome here, as potentials are mostly negative, so
       // PositiveNumber wouldn't do. The field stays empty when the option isn't given, which
       // stands for the default that the help describes.
       p.options.repair_below = ParseNumber(v);
       if (!p.options.repair_below) return Usage("--repair-below needs a number in mV, as -350");
       return std::nullopt;
     }},
    {{"--repair-margin"},
     "",
     Takes::kValue,
     "D",
     {"each such cell grown by D survey units on every side", "(default 0.5)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       const auto margin = ParseNumber(v);
       // Zero is allowed, unlike in PositiveNumber: it leaves the cells ungrown.
       if (!margin || *margin < 0) return Usage("--repair-margin needs a number, 0 or more");
       p.options.repair_margin = *margin;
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
    {{"--include-doubtful"},
     "",
     Takes::kNothing,
     "",
     {"doubtful readings in the statistics too (never in the classes)"},
     [](Parsing& p, const std::string&, const std::string&) {
       return Switch(&Options::include_doubtful, p);
     }},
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
       // Checked before Fact, which takes any text.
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
    {{"--jobs"},
     "-j",
     Takes::kValue,
     "N",
     {"surveys worked on at once (default: the cores, fewer where",
      "memory would not hold that many of the largest pages)"},
     [](Parsing& p, const std::string& name, const std::string& v) -> Outcome {
       // Parsed as an int rather than through ParseNumber, so "2.5" is refused at the point, where
       // parsing stops short of the end. A number too large for an int sets ec, and "0" or "-3"
       // fails the last test.
       int jobs = 0;
       const char* end = v.data() + v.size();
       auto [ptr, ec] = std::from_chars(v.data(), end, jobs);
       if (ec != std::errc() || ptr != end || jobs < 1) {
         return Usage(name + " needs a whole number from 1");
       }
       p.options.jobs = jobs;
       return std::nullopt;
     }},
    {{"--export"},
     "",
     Takes::kValue,
     "FORMATS",
     {"also write each survey's contours, class zones, repair outline",
      "and worst readings for GIS and CAD: geojson, dxf, gpkg, shp",
      "(a list, as dxf,shp, or the option again)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       std::size_t start = 0;
       // With <= the empty item after a trailing comma is looked up too, instead of being passed
       // over. For "dxf,shp" start goes 0, 4, 8, and 8 is beyond the size of 7, so the loop ends
       // after two keys.
       while (start <= v.size()) {
         // The min turns npos into the end of the text. Without it, comma + 1 would wrap round to
         // 0 and the list would be read again for ever.
         const std::size_t comma = std::min(v.find(',', start), v.size());
         const std::string key = v.substr(start, comma - start);
         const auto format = ExportFormatOfKey(key);
         if (!format)
           return Usage("unknown export format '" + key + "' (geojson, dxf, gpkg or shp)");
         std::vector<ExportFormat>& exports = p.options.exports;
         // Nothing clears the list, so a repeated --export adds to it. A format named twice is
         // kept once, at its first place.
         if (std::find(exports.begin(), exports.end(), *format) == exports.end()) {
           exports.push_back(*format);
         }
         start = comma + 1;
       }
       return std::nullopt;
     }},
    {{"--crs"},
     "",
     Takes::kValue,
     "CRS",
     {"the exports' coordinate system: EPSG:n or WKT (default a",
      "local engineering system in --units; also from <base>.json)"},
     [](Parsing& p, const std::string&, const std::string& v) -> Outcome {
       // CheckCoordinateSystem refuses by throwing. A ReportError becomes a usage error like that
       // of the other options; any other exception passes through. The text is stored only after
       // the check.
       try {
         CheckCoordinateSystem(v);
       } catch (const ReportError& e) {
         return Usage(std::string("--crs: ") + e.what());
       }
       p.options.crs = v;
       return std::nullopt;
     }},
    {{"--stats"},
     "",
     Takes::kNothing,
     "",
     {"print the statistics as a table; no report"},
     [](Parsing& p, const std::string&, const std::string&) {
       // Goes through ModeOption and not Switch, so that the modes are counted and a clash between
       // them can be noticed.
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

}  // namespace

// The Outcome holds a value, which is what ends the command line; a plain std::nullopt would let
// parsing go on.
Outcome Usage(std::string message) { return UsageError{std::move(message)}; }

// The span points into a static array, so it stays valid for the whole run and nobody has to own
// it.
std::span<const OptionRow> Table() { return kOptions; }

}  // namespace halfcell::report::option_rows
