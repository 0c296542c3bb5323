// halfcell-report: half-cell potential surveys into a report, statistics or a terminal map.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "tools/report/options.h"
#include "tools/report/read/printable.h"
#include "tools/report/run.h"

#ifndef HALFCELL_VERSION
#define HALFCELL_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace halfcell::report;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "halfcell-report: %s\nTry 'halfcell-report --help'.\n",
                 Printable(usage->message).c_str());
    return 2;
  }
  if (std::holds_alternative<HelpRequest>(parsed)) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (std::holds_alternative<VersionRequest>(parsed)) {
    std::puts("halfcell-report " HALFCELL_VERSION);
    return 0;
  }
  const int status = RunReport(std::get<Options>(parsed), "halfcell-report " HALFCELL_VERSION);
  // Cairo keeps the fonts it looked up, and fontconfig its configuration, until told
  // otherwise; letting them go here leaves a leak checker only the program's own memory.
  cairo_debug_reset_static_data();
  FcFini();
  return status;
}
