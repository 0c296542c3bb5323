// The command line of halfcell-report. Pure: arguments in, options or a usage error out.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tools/report/draw/page_settings.h"
#include "tools/report/judge/export.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/read/facts.h"
#include "tools/report/write/page_format.h"

namespace halfcell::report {

enum class Mode { kReport, kStats, kJson, kShow };

// The map's colour scale in mV for copper/copper sulfate; it moves with the electrode as the
// thresholds do, so that one colour means one state of the steel on every page.
inline constexpr double kScaleLow = -600;
inline constexpr double kScaleHigh = 0;

struct Options {
  Mode mode = Mode::kReport;
  PageFormat format = PageFormat::kPdf;
  std::optional<std::string> output;
  double interval = 50;
  std::optional<double> spacing;  // as given; reading positions are 1 apart without it
  std::optional<double> origin_x, origin_y;
  std::string units = "m";
  // Set by --scale LOW,HIGH; otherwise the fixed scale of the electrode. `auto_scale`
  // stretches each page's scale over its own readings instead.
  std::optional<std::pair<double, double>> scale;
  bool auto_scale = false;
  ColourMode colours = ColourMode::kContinuous;
  bool volts = false;
  // The statistics block of every reading, the doubtful ones too (they stay out of the
  // classes).
  bool include_doubtful = false;
  bool strict = false;
  bool probability = false;
  SurveyFacts facts;
  Electrode electrode = Electrode::kCse;
  // Set by --thresholds; otherwise those of the electrode.
  std::optional<Thresholds> thresholds;
  // --thresholds structure: the classes by the survey's own fitted populations, where two
  // were found (the run puts their potentials into `thresholds` for that survey).
  bool structure_thresholds = false;
  // Set for a survey whose classes are its fitted populations'.
  bool structure_in_force = false;
  // The populations fitted over every survey of the run, each shifted to one electrode.
  bool together = false;
  // The repair outline: cells more negative than this (default the active threshold in
  // force), each grown by the margin in survey units.
  std::optional<double> repair_below;
  double repair_margin = 0.5;
  std::vector<ExportFormat> exports;
  std::string crs;  // EPSG:n or WKT; empty for the local engineering system
  bool geotiff = false;
  // Surveys worked on at once (-j); without it, as many as the machine holds.
  std::optional<int> jobs;
  std::vector<std::string> files;
  // The options written on the command line, by their first names ("--electrode"): a
  // survey's sidecar sets only what is not among them.
  std::vector<std::string> given;
  // For one survey: its sidecar, and the options whose values came from it.
  std::string sidecar;
  std::vector<std::string> from_sidecar;

  bool Given(std::string_view option) const {
    return std::find(given.begin(), given.end(), option) != given.end();
  }
  bool FromSidecar(std::string_view option) const {
    return std::find(from_sidecar.begin(), from_sidecar.end(), option) != from_sidecar.end();
  }

  double RepairBelow() const { return repair_below ? *repair_below : ThresholdsInForce().negative; }
  Thresholds ThresholdsInForce() const {
    return thresholds ? *thresholds : ElectrodeThresholds(electrode);
  }
  // The fixed scale in force: --scale, or the default moved with the electrode.
  std::pair<double, double> ScaleInForce() const {
    if (scale) return *scale;
    const double offset = ElectrodeThresholds(electrode).positive + 200;
    return {kScaleLow + offset, kScaleHigh + offset};
  }
};

struct UsageError {
  std::string message;
};
struct HelpRequest {};
struct VersionRequest {};

using ParsedCommandLine = std::variant<Options, UsageError, HelpRequest, VersionRequest>;

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The options a sidecar may set for its own survey, by their first names.
inline constexpr std::string_view kSurveySettings[] = {"--electrode", "--spacing",    "--origin",
                                                       "--units",     "--thresholds", "--crs"};
// Reads `value` into `o` as the command line reads `option` (one of kSurveySettings); the
// usage message when it is no such value.
std::optional<std::string> ReadSetting(Options& o, std::string_view option,
                                       const std::string& value);

// What a page is drawn with under `o` (for one survey: with its sidecar's settings in).
PageSettings PageSettingsOf(const Options& o);

// The --help text.
std::string UsageText();

}  // namespace halfcell::report
