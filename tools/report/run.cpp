#include "tools/report/run.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_end.h"
#include "tools/report/draw/contour_plan.h"
#include "tools/report/draw/detect_terminal.h"
#include "tools/report/draw/page_html.h"
#include "tools/report/draw/page_interpretation.h"
#include "tools/report/draw/terminal_map.h"
#include "tools/report/judged_survey.h"
#include "tools/report/output_names.h"
#include "tools/report/page_workers.h"
#include "tools/report/read/outputs_in_place.h"
#include "tools/report/read/printable.h"
#include "tools/report/read/say.h"
#include "tools/report/survey_page.h"
#include "tools/report/survey_part.h"
#include "tools/report/write/outputs.h"
#include "tools/report/write/statistics_output.h"

namespace halfcell::report {
namespace {

// What a run gathers over its files: the table of --stats and --json, and for a PDF or HTML
// report each survey's part of its one file.
struct Gathered {
  bool failed = false;
  std::vector<FileStatistics> table;
  std::vector<SurveyPart> parts;
  std::vector<std::size_t> pdf_rows;  // each part's row of `table`
};

using Fail = std::function<void(const std::string& reason)>;

// A survey's conversion lines are on the screen above the map; the map makes room for them,
// so that its title is not scrolled away.
void ShowMap(const Survey& v, const TerminalCaps& caps, int progress_lines) {
  TerminalCaps room = caps;
  room.rows = std::max(caps.rows - progress_lines - static_cast<int>(v.warnings.size()), 1);
  const std::string text = RenderTerminalMap(
      Printable(v.file, caps.utf8), v.loaded.grid, v.statistics, v.options.ThresholdsInForce(),
      ThresholdsOrigin(v.options), ScaleOf(v.options, v.statistics), room,
      [&](int column, int row) { return v.Classified(column, row); });
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Runs `write`; a failure is that output's and the file's, and the others are still made.
void Attempt(const std::function<void()>& write, const Fail& fail) {
  try {
    write();
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

// The survey's contours (the page's), class zones, repair outline and worst readings in each
// format asked for: every file of the survey's export in place together, or none.
void WriteExports(const Survey& v, const Options& o) {
  const PageSettings settings = PageSettingsOf(v.options);
  SurveyPage lines;
  lines.statistics = v.statistics;
  lines.interval = settings.interval;
  lines.thresholds = settings.thresholds;
  PlanContours(lines, v.loaded.grid, PlannedMap(v), settings);
  const std::vector<PlacedReading> worst = MostNegative(
      v.loaded.grid, 10, [&](int column, int row) { return v.Classified(column, row); });
  const ExportLayers layers = LayersOf(v.loaded.grid, v.geometry, v.ClassifiedCells(),
                                       lines.thresholds, lines.contours, worst, v.analysis);
  const ExportSystem system{v.options.crs, v.options.units};
  const std::string base = ExportBase(o, v.loaded.base);
  std::vector<WholeFile> files;
  for (ExportFormat format : o.exports) {
    try {
      for (ExportedFile& f : ExportFiles(format, layers, system, base)) {
        files.push_back({std::move(f.name), std::move(f.bytes)});
      }
    } catch (const ReportError& e) {
      throw ReportError(Printable(base) + " (" + std::string(ExportFormatKey(format)) +
                        "): " + e.what());
    }
  }
  WriteAllOrNone(files);
}

// The outputs one survey makes by itself: its map in the terminal, its own page, its GeoTIFF.
void PutOutAlone(const Survey& v, const Options& o, const std::string& tool,
                 const TerminalCaps& caps, int progress_lines, const Fail& fail) {
  if (o.mode == Mode::kShow) {
    ShowMap(v, caps, progress_lines);
  } else if (o.mode == Mode::kReport && !OneFileForAll(o.format)) {
    Attempt(
        [&] {
          SurveyPage page = MakePage(v, o, {tool, 1, 1});
          const std::string path = PagePath(o, v.loaded.base);
          PageRaster raster;
          OutputsTogether together(path);
          WriteSinglePage(page, o.format, path, raster);
          if (page.interpretation) {
            page.interpretation_footer = {tool, 1, 1};
            WriteSinglePage(page, o.format, InterpretationPath(path), raster,
                            DrawInterpretationPage);
          }
          together.Commit();
        },
        fail);
  }
  if (!o.exports.empty()) {
    Attempt([&] { WriteExports(v, o); }, fail);
  }
  if (o.geotiff) {
    Attempt(
        [&] {
          const GridGeometry& g = v.geometry;
          WriteWhole(GeoTiffPath(o, v.loaded.base),
                     GeoTiffBytes(v.loaded.grid, g.x0, g.y0, g.dx, g.dy));
        },
        fail);
  }
}

// A file's row of the table from its survey.
void FillRow(FileStatistics& row, const Survey& v) {
  row.read = true;
  row.nx = v.loaded.grid.nx;
  row.ny = v.loaded.grid.ny;
  row.statistics = v.statistics;
  row.electrode = v.options.electrode;
  row.thresholds = v.options.ThresholdsInForce();
  row.spacing_x = v.geometry.dx;
  row.spacing_y = v.geometry.dy;
  row.origin_x = v.geometry.x0;
  row.origin_y = v.geometry.y0;
  row.units = v.options.units;
  row.marked = v.marked;
  row.from_sidecar.clear();
  for (const std::string& option : v.options.from_sidecar) {
    row.from_sidecar.push_back(option.substr(2));
  }
  row.warnings = v.warnings;
  const SurveyAnalysis& a = v.analysis;
  row.populations = a.fit.populations;
  row.structure = a.fit.potentials;
  row.structure_uncertainty = a.fit.uncertainty;
  row.structure_in_force = v.options.structure_in_force;
  row.percentiles = a.percentiles;
  if (!a.gradients.largest.empty()) row.gradient = a.gradients.largest.front();
  row.areas = a.areas;
  row.repair_area = a.repair.area;
  row.repair_below = a.repair_below;
  row.repair_margin = a.repair_margin;
}

// A survey loaded, waiting for its analysis and its outputs.
struct Pending {
  Survey survey;
  int progress_lines = 0;
  std::size_t row;  // of the table
  Fail fail;
};

// Loads the file into `pending`, or says why it could not be read.
void LoadFile(const std::string& file, const Options& o, Gathered& gathered,
              std::vector<Pending>& pending) {
  const std::size_t at = gathered.table.size();
  gathered.table.push_back({});
  gathered.table[at].file = file;
  const Fail fail = [&gathered, at, file](const std::string& reason) {
    Say(Printable(file) + ": " + Printable(reason));
    if (!gathered.table[at].error) gathered.table[at].error = reason;
    gathered.failed = true;
  };
  try {
    int progress_lines = 0;
    Survey v = LoadAndJudge(file, o, progress_lines);
    pending.push_back({std::move(v), progress_lines, at, fail});
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

// The survey's analysis and outputs; a survey of a PDF or HTML run is kept for its one file.
void FinishFile(Pending& p, const std::optional<PopulationFit>& together, const Options& o,
                const std::string& tool, const TerminalCaps& caps, Gathered& gathered) {
  Survey& v = p.survey;
  FileStatistics& row = gathered.table[p.row];
  try {
    Interpret(v, together);
    FillRow(row, v);
    if (o.strict && !v.warnings.empty()) {
      p.fail("--strict: " + std::to_string(v.warnings.size()) +
             (v.warnings.size() == 1 ? " warning" : " warnings"));
      return;
    }
    PutOutAlone(v, o, tool, caps, p.progress_lines, p.fail);
    if (o.mode == Mode::kReport && OneFileForAll(o.format)) {
      gathered.parts.push_back(PartOf(std::move(v), o));
      gathered.pdf_rows.push_back(p.row);
    }
  } catch (const std::exception& e) {
    p.fail(e.what());
  }
}

// One file read and finished by itself, as when no other file's readings bear on its classes.
void DoFile(const std::string& file, const Options& o, const std::string& tool,
            const TerminalCaps& caps, Gathered& gathered) {
  std::vector<Pending> pending;
  LoadFile(file, o, gathered, pending);
  if (!pending.empty()) FinishFile(pending[0], std::nullopt, o, tool, caps, gathered);
}

// Each file's work done by workers, several at once: its own outputs, its row of the table
// and its part of a PDF or HTML report; what they say and what they come to taken in the order
// given. A map in the terminal is drawn here, and --together's fit needs every survey at once.
bool InWorkers(const Options& o, int jobs) {
  return jobs > 1 && o.files.size() > 1 && !o.together && o.mode != Mode::kShow;
}

void DoFilesInWorkers(const Options& o, const std::string& tool, int jobs, Gathered& gathered) {
  std::vector<std::string> outputs;
  for (const std::string& file : o.files) outputs.push_back(OutputBase(file));
  RunInWorkers(
      outputs, jobs,
      [&](std::size_t index) {
        Gathered own;
        DoFile(o.files[index], o, tool, TerminalCaps{}, own);
        SurveyOutcome outcome{std::move(own.table[0]), std::nullopt};
        if (!own.parts.empty()) outcome.part = std::move(own.parts[0]);
        return std::string(own.failed ? "F" : "D") + EncodeOutcome(outcome);
      },
      [&](std::size_t index, const WorkerResult& result) {
        std::fwrite(result.said.data(), 1, result.said.size(), stderr);
        std::string lost = result.lost;
        std::optional<SurveyOutcome> outcome;
        if (result.reply) {
          if (!result.reply->empty()) {
            outcome = DecodeOutcome(std::string_view(*result.reply).substr(1));
          }
          if (!outcome) lost = "its worker sent what no worker sends";
        }
        if (!outcome) {
          Say(Printable(o.files[index]) + ": " + lost);
          outcome.emplace();
          outcome->row.file = o.files[index];
          outcome->row.error = lost;
          gathered.failed = true;
        } else if (result.reply->front() != 'D') {
          gathered.failed = true;
        }
        if (outcome->part) {
          gathered.pdf_rows.push_back(gathered.table.size());
          gathered.parts.push_back(std::move(*outcome->part));
        }
        gathered.table.push_back(std::move(outcome->row));
      });
}

// What the colours mean on every page, for the overview.
std::string OverviewScaleText(const Options& o, const Statistics& first) {
  SurveyPage scale_page;
  scale_page.scale = ScaleOf(o, first);
  scale_page.auto_scale = o.auto_scale;
  scale_page.colours = o.colours;
  return ScaleText(scale_page);
}

// The PDF of every survey read: an overview first where there are several.
void WritePdf(const Options& o, const std::string& tool, const std::vector<SurveyPart>& parts) {
  std::vector<OverviewRow> rows;
  rows.reserve(parts.size());
  for (const SurveyPart& part : parts) rows.push_back(part.row);
  const int overview = parts.size() > 1 ? OverviewPages(rows) : 0;
  int count = overview;
  for (const SurveyPart& part : parts) count += part.page.interpretation ? 2 : 1;
  PdfReport pdf(PdfPath(o, parts[0].base));
  for (int i = 0; i < overview; ++i) {
    pdf.AddOverviewPage(rows, i, OverviewScaleText(o, rows[0].statistics),
                        OverviewThresholdsText(o), {tool, i + 1, count});
  }
  int number = overview;
  for (const SurveyPart& part : parts) {
    SurveyPage page = PageOf(part, {tool, ++number, count});
    if (page.interpretation) page.interpretation_footer = {tool, ++number, count};
    pdf.AddPage(page);
  }
  pdf.Finish();
}

// The HTML file of every survey read, with the overview first where there are several.
void WriteHtml(const Options& o, const std::string& tool, const std::vector<SurveyPart>& parts) {
  HtmlOverview overview;
  for (const SurveyPart& part : parts) overview.rows.push_back(part.row);
  overview.scale_text = OverviewScaleText(o, parts[0].row.statistics);
  overview.thresholds_text = OverviewThresholdsText(o);
  std::vector<HtmlSurvey> pages;
  const int count = static_cast<int>(parts.size());
  for (int i = 0; i < count; ++i) {
    const SurveyPart& part = parts[static_cast<std::size_t>(i)];
    pages.push_back({PageOf(part, {tool, i + 1, count}), &part.cells, part.doubt, part.marked});
  }
  WriteWhole(PdfPath(o, parts[0].base), HtmlReport(pages, overview, tool));
}

// The one file of a PDF or HTML run.
void WritePdfOf(const Options& o, const std::string& tool, Gathered& gathered) {
  try {
    if (o.format == PageFormat::kHtml) {
      WriteHtml(o, tool, gathered.parts);
    } else {
      WritePdf(o, tool, gathered.parts);
    }
  } catch (const std::exception& e) {
    // No page of any file could be written. An output's own failure names it already.
    const std::string pdf = Printable(PdfPath(o, gathered.parts[0].base));
    const std::string reason = Printable(e.what());
    Say(reason.starts_with(pdf + ": ") ? reason : pdf + ": " + reason);
    for (std::size_t r : gathered.pdf_rows) {
      if (!gathered.table[r].error) gathered.table[r].error = e.what();
    }
    gathered.failed = true;
  }
}

}  // namespace

int RunReport(const Options& o, const std::string& tool) {
  InstallEndingSignals();
  if (const std::string clash = OutputOntoInput(o); !clash.empty()) {
    Say(clash);
    return 2;
  }
  Gathered gathered;
  const TerminalCaps caps = o.mode == Mode::kShow ? DetectTerminal() : TerminalCaps{};
  const int jobs = o.jobs ? *o.jobs : DefaultJobs();
  try {
    if (o.together) {
      // Every survey is read before any is classed: the populations are all of theirs.
      std::vector<Pending> pending;
      for (const std::string& file : o.files) {
        platform::CheckEndingSignal();
        LoadFile(file, o, gathered, pending);
      }
      std::vector<const Survey*> surveys;
      surveys.reserve(pending.size());
      for (const Pending& p : pending) surveys.push_back(&p.survey);
      const std::optional<PopulationFit> together = FitTogether(surveys);
      for (Pending& p : pending) {
        platform::CheckEndingSignal();
        FinishFile(p, together, o, tool, caps, gathered);
      }
    } else if (InWorkers(o, jobs)) {
      DoFilesInWorkers(o, tool, jobs, gathered);
    } else {
      for (const std::string& file : o.files) {
        platform::CheckEndingSignal();
        DoFile(file, o, tool, caps, gathered);
      }
    }
    if (o.mode == Mode::kReport && !gathered.pdf_rows.empty()) {
      WritePdfOf(o, tool, gathered);
    }
  } catch (const platform::EndingSignal& signal) {
    // What was in progress has discarded itself as the run unwound.
    EndBySignal(signal.number);
  }

  const Thresholds thresholds = o.ThresholdsInForce();
  if (o.mode == Mode::kStats) {
    const std::string text =
        StatisticsTable(gathered.table, o.electrode, thresholds, o.include_doubtful);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (o.mode == Mode::kJson) {
    const std::string text = StatisticsJson(gathered.table);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
  // Also a signal that came after the last point where the run could act on it.
  if (const int number = platform::EndingSignalNumber(); number != 0) EndBySignal(number);
  return gathered.failed ? 1 : 0;
}

}  // namespace halfcell::report
