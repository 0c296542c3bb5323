#include "tools/report/run.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/report/layout.h"
#include "tools/report/outputs.h"
#include "tools/report/printable.h"
#include "tools/report/statistics_output.h"
#include "tools/report/survey_input.h"
#include "tools/report/terminal_map.h"

namespace halfcell::report {
namespace {

void ReportFailure(const std::string& file, const std::string& reason) {
  const std::string line = "halfcell-report: " + Printable(file) + ": " + Printable(reason) + "\n";
  std::fputs(line.c_str(), stderr);
}

void ShowProgress(const std::string& text) {
  const std::string line = "halfcell-report: " + Printable(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string ThresholdsOrigin(const Options& o) {
  if (o.thresholds)
    return "set with --thresholds (electrode " + std::string(ElectrodeLabel(o.electrode)) + ")";
  return "for " + std::string(ElectrodeLabel(o.electrode));
}

constexpr int kMostLevels = 500;

// Why a map gets no contour lines, or "" when it can have them.
std::string ContourNote(const SurveyGrid& grid, const Statistics& s, double intervals) {
  if (grid.nx == 0 || grid.ny == 0) return "the grid has no cells";
  if (grid.nx * grid.ny == 1) return "the grid has a single cell";
  if (grid.nx < 2 || grid.ny < 2) return "the grid has a single row or column";
  if (s.readings == 0) return "every cell is missing";
  if (s.minimum == s.maximum) return "every reading has the same value";
  // Lines closer than a cell would only blacken the map, and tracing them would take long.
  if (intervals > kMostLevels) {
    return "--interval gives more than " + std::to_string(kMostLevels) + " levels";
  }
  return "";
}

SurveyPage MakePage(const std::string& file, const LoadedSurvey& survey, const Options& o) {
  SurveyPage page;
  page.name = Printable(file);
  page.date = DateText(survey.date);
  page.grid = &survey.grid;
  const std::vector<double> readings = survey.grid.Readings();
  const Thresholds thresholds = o.ThresholdsInForce();
  page.statistics = Summarize(readings, survey.grid.Missing(), thresholds);
  page.cumulative = CumulativeFrequency(readings);
  page.interval = o.interval;
  page.thresholds = thresholds;
  page.thresholds_origin = ThresholdsOrigin(o);
  page.spacing = o.spacing;
  page.units = Printable(o.units);
  const Statistics& s = page.statistics;
  const double intervals = s.minimum ? (*s.maximum - *s.minimum) / o.interval : 0;
  page.contour_note = ContourNote(survey.grid, s, intervals);
  if (page.contour_note.empty()) {
    page.contours =
        TraceContours(survey.grid, ContourLevels(*s.minimum, *s.maximum, o.interval,
                                                 {thresholds.positive, thresholds.negative}));
  }
  return page;
}

const char* Extension(PageFormat f) {
  return f == PageFormat::kSvg ? ".svg" : f == PageFormat::kPng ? ".png" : ".pdf";
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string LastPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TerminalCaps DetectTerminal() {
  TerminalCaps caps;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    caps.columns = size.ws_col;
    caps.rows = size.ws_row;
  } else {
    if (const char* c = std::getenv("COLUMNS"); c != nullptr && std::atoi(c) > 0) {
      caps.columns = std::atoi(c);
    }
    if (const char* l = std::getenv("LINES"); l != nullptr && std::atoi(l) > 0) {
      caps.rows = std::atoi(l);
    }
  }
  const char* colorterm = std::getenv("COLORTERM");
  caps.truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                            std::strcmp(colorterm, "24bit") == 0);
  std::setlocale(LC_CTYPE, "");
  caps.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return caps;
}

}  // namespace

int RunReport(const Options& o) {
  bool failed = false;
  const Thresholds thresholds = o.ThresholdsInForce();
  std::vector<FileStatistics> table;
  std::unique_ptr<PdfReport> pdf;
  std::string pdf_path;
  const TerminalCaps caps = o.mode == Mode::kShow ? DetectTerminal() : TerminalCaps{};

  for (const std::string& file : o.files) {
    FileStatistics row;
    row.file = file;
    try {
      int progress_lines = 0;
      const LoadedSurvey survey = LoadSurvey(file, [&](const std::string& line) {
        ShowProgress(line);
        progress_lines += 1;
      });
      row.nx = survey.grid.nx;
      row.ny = survey.grid.ny;
      if (o.mode == Mode::kStats || o.mode == Mode::kJson) {
        row.statistics = Summarize(survey.grid.Readings(), survey.grid.Missing(), thresholds);
      } else if (o.mode == Mode::kShow) {
        const Statistics s = Summarize(survey.grid.Readings(), survey.grid.Missing(), thresholds);
        // A survey's conversion lines are on the screen above the map; the map makes room for
        // them, so that its title is not scrolled away.
        TerminalCaps room = caps;
        room.rows = std::max(caps.rows - progress_lines, 1);
        const std::string text = RenderTerminalMap(Printable(file, caps.utf8), survey.grid, s,
                                                   thresholds, ThresholdsOrigin(o), room);
        std::fwrite(text.data(), 1, text.size(), stdout);
      } else if (o.format == PageFormat::kPdf) {
        const SurveyPage page = MakePage(file, survey, o);
        if (!pdf) {
          pdf_path = o.output              ? *o.output
                     : o.files.size() == 1 ? survey.base + ".pdf"
                                           : "report.pdf";
          try {
            pdf = std::make_unique<PdfReport>(pdf_path);
          } catch (const OutputError& e) {
            // No page of any file can be written, so the run ends here.
            std::fputs(("halfcell-report: " + Printable(e.what()) + "\n").c_str(), stderr);
            return 1;
          }
        }
        pdf->AddPage(page);
      } else {
        const SurveyPage page = MakePage(file, survey, o);
        WriteSinglePage(page, o.format, o.output ? *o.output : survey.base + Extension(o.format));
      }
      if (o.geotiff) {
        const std::string directory =
            o.mode == Mode::kReport && o.output ? DirectoryOf(*o.output) : DirectoryOf(survey.base);
        WriteGeoTiff(survey.grid, o.spacing, directory + LastPart(survey.base) + ".tif");
      }
    } catch (const std::exception& e) {
      ReportFailure(file, e.what());
      row.error = e.what();
      failed = true;
    }
    table.push_back(std::move(row));
  }

  if (pdf) {
    try {
      pdf->Finish();
    } catch (const std::exception& e) {
      ReportFailure(pdf_path, e.what());
      failed = true;
    }
  }
  if (o.mode == Mode::kStats) {
    const std::string text = StatisticsTable(table, o.electrode, thresholds);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (o.mode == Mode::kJson) {
    const std::string text = StatisticsJson(table, o.electrode, thresholds);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace halfcell::report
