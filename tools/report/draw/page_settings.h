// What the run decides of a survey's page, as the drawing stage takes it: the run fills it
// from its command line and the survey's sidecar, and nothing below the run reads either.
#pragma once

#include "tools/report/judge/statistics.h"

namespace halfcell::report {

enum class ColourMode { kContinuous, kByClass };

struct PageSettings {
  double interval = 50;  // between contour lines, in mV, before the page thins them
  Thresholds thresholds{};
  ColourMode colours = ColourMode::kContinuous;
  bool auto_scale = false;   // each page's colour scale over its own readings
  bool probability = false;  // the cumulative plot on a probability scale
};

}  // namespace halfcell::report
