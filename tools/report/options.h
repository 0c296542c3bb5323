// The command line of halfcell-report. Pure: arguments in, options or a usage error out.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/report/outputs.h"
#include "tools/report/statistics.h"

namespace halfcell::report {

enum class Mode { kReport, kStats, kJson, kShow };

struct Options {
  Mode mode = Mode::kReport;
  PageFormat format = PageFormat::kPdf;
  std::optional<std::string> output;
  double interval = 50;
  double spacing = 1;
  std::string units = "m";
  Electrode electrode = Electrode::kCse;
  // Set by --thresholds; otherwise those of the electrode.
  std::optional<Thresholds> thresholds;
  bool geotiff = false;
  std::vector<std::string> files;

  Thresholds ThresholdsInForce() const {
    return thresholds ? *thresholds : ElectrodeThresholds(electrode);
  }
};

struct UsageError {
  std::string message;
};
struct HelpRequest {};
struct VersionRequest {};

using ParsedCommandLine = std::variant<Options, UsageError, HelpRequest, VersionRequest>;

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text.
std::string UsageText();

}  // namespace halfcell::report
