#include "tools/report/run.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ground/ascii.h"
#include "tools/report/geometry.h"
#include "tools/report/layout.h"
#include "tools/report/output_file.h"
#include "tools/report/outputs.h"
#include "tools/report/printable.h"
#include "tools/report/statistics_output.h"
#include "tools/report/survey_input.h"
#include "tools/report/terminal_map.h"
#include "tools/report/warnings.h"

namespace halfcell::report {
namespace {

void Say(const std::string& text) {
  const std::string line = "halfcell-report: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string ThresholdsOrigin(const Options& o) {
  if (o.thresholds)
    return "set with --thresholds (electrode " + std::string(ElectrodeLabel(o.electrode)) + ")";
  return "for " + std::string(ElectrodeLabel(o.electrode));
}

constexpr int kMostLevels = 500;
// The map may hold this many cells per point across before they are drawn in blocks, and
// contours are traced on blocks of about a point: finer than that no eye sees on the page.
constexpr double kCellsPerPoint = 2;
constexpr double kContourCellsPerPoint = 1;
constexpr std::size_t kMostCurvePoints = 4000;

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

// Lines closer together than this, on average, cannot be told apart on the page.
constexpr double kLegibleSpacing = 3;
// Where a threshold's own lines are that close, its islands of one or two cells across are
// left to the cells' colours.
constexpr double kRing = 2.01;

// The length in points that the contours at multiples of `interval` (`interval` 0: at the
// thresholds alone) would have on the map, estimated before tracing them: a line crosses the
// edge between two neighbouring cells once for each level between their readings, and runs
// about pi/4 of a cell's side per crossing.
double EstimatedLength(const SurveyGrid& g, const MapPlacement& m, double interval,
                       const Thresholds& t) {
  auto levels_between = [&](double a, double b) {
    const double low = std::min(a, b), high = std::max(a, b);
    if (interval == 0) {
      return (low < t.positive && t.positive <= high ? 1.0 : 0.0) +
             (low < t.negative && t.negative <= high ? 1.0 : 0.0);
    }
    return std::floor(high / interval) - std::floor(low / interval);
  };
  double across = 0, down = 0;  // crossings of edges between columns, and between rows
  for (int row = 0; row < g.ny; ++row) {
    for (int column = 0; column < g.nx; ++column) {
      const double v = g.At(column, row);
      if (std::isnan(v)) continue;
      if (column + 1 < g.nx && !std::isnan(g.At(column + 1, row))) {
        across += levels_between(v, g.At(column + 1, row));
      }
      if (row + 1 < g.ny && !std::isnan(g.At(column, row + 1))) {
        down += levels_between(v, g.At(column, row + 1));
      }
    }
  }
  return M_PI / 4 * (across * m.cell_h + down * m.cell_w);
}

// Where the lines would lie closer than the page can show (a rough survey, or noise), the
// map keeps what can be seen and says so: the contours every k-th interval (k found before
// tracing, so that the levels left out cost nothing), and of the thresholds the pieces round
// more than an island of a cell or two, which the cells' colours show as well.
int LegibleMultiple(const SurveyGrid& g, const MapPlacement& m, double interval,
                    const Thresholds& t) {
  const double area = m.width() * m.height();
  const double length = EstimatedLength(g, m, interval, t);
  if (length <= 0 || area / length >= kLegibleSpacing) return 1;
  return static_cast<int>(std::ceil(kLegibleSpacing * length / area));
}

void DropThresholdRings(SurveyPage& page, const SurveyGrid& g, const MapPlacement& m) {
  const Thresholds& t = page.thresholds;
  const double area = m.width() * m.height();
  const double length = EstimatedLength(g, m, 0, t);
  if (length <= 0 || area / length >= kLegibleSpacing) return;
  page.dense_lines = true;
  std::size_t dropped = 0;
  std::erase_if(page.contours, [&](const ContourLine& line) {
    if (line.level != t.positive && line.level != t.negative) return false;
    const auto [x0, x1] = std::minmax_element(line.x.begin(), line.x.end());
    const auto [y0, y1] = std::minmax_element(line.y.begin(), line.y.end());
    const bool ring = *x1 - *x0 <= kRing && *y1 - *y0 <= kRing;
    dropped += ring ? 1 : 0;
    return ring;
  });
  if (dropped > 0) {
    if (!page.contour_thinned.empty()) page.contour_thinned += "; ";
    page.contour_thinned += std::to_string(dropped) +
                            " threshold islands of one or two cells left to the cells' colours";
  }
}

// A survey loaded and judged: what every mode needs of it.
struct Survey {
  std::string file;  // as the user named it
  LoadedSurvey loaded;
  Statistics statistics;
  GridGeometry geometry;
  SurveyFacts facts;
  std::vector<std::string> warnings;
  SurveyGrid drawn;      // the cells of the page, in blocks where the grid is finer than the page
  std::string map_note;  // how the blocks are drawn, where there are blocks
};

ColourScale ScaleOf(const Options& o, const Statistics& s) {
  if (o.auto_scale) return ColourScale::Stretched(s.minimum, s.maximum);
  const auto [low, high] = o.ScaleInForce();
  return ColourScale(low, high);
}

int BlockFor(double cell_points, double cells_per_point) {
  const double per_cell = cell_points * cells_per_point;
  return per_cell >= 1 ? 1 : static_cast<int>(std::ceil(1 / per_cell));
}

MapPlacement PlannedMap(const Survey& v) {
  const GridGeometry& g = v.geometry;
  return FitMap(v.loaded.grid.nx, v.loaded.grid.ny, ReportPageLayout().map_area, g.dy / g.dx);
}

SurveyPage MakePage(const Survey& v, const Options& o, const PageFooter& footer) {
  const SurveyGrid& grid = v.loaded.grid;
  SurveyPage page;
  page.name = Printable(v.file);
  page.file_date = DateText(v.loaded.date);
  page.facts = v.facts;
  page.electrode = ElectrodeLabel(o.electrode);
  page.grid = &v.drawn;
  page.survey_nx = grid.nx;
  page.survey_ny = grid.ny;
  page.geometry = v.geometry;
  page.statistics = v.statistics;
  std::vector<double> readings = grid.Readings();
  page.histogram = HistogramOf(readings, o.interval, 60);
  if (!o.auto_scale) {
    const ColourScale scale = ScaleOf(o, v.statistics);
    for (double r : readings) {
      page.beyond_low += r < scale.low() ? 1 : 0;
      page.beyond_high += r > scale.high() ? 1 : 0;
    }
  }
  page.cumulative = CumulativeFrequency(std::move(readings));
  if (page.cumulative.size() > kMostCurvePoints) {
    // More steps than the plot has points: every k-th is as much as can be seen.
    const std::size_t k = page.cumulative.size() / kMostCurvePoints + 1;
    std::vector<CumulativePoint> thinned;
    for (std::size_t i = 0; i < page.cumulative.size(); i += k) {
      thinned.push_back(page.cumulative[i]);
    }
    if (!(thinned.back().percent == 100)) thinned.push_back(page.cumulative.back());
    page.cumulative = std::move(thinned);
  }
  page.worst = MostNegative(grid, 10);
  page.interval = o.interval;
  const Thresholds thresholds = o.ThresholdsInForce();
  page.thresholds = thresholds;
  page.thresholds_origin = ThresholdsOrigin(o);
  page.units = Printable(o.units);
  page.scale = ScaleOf(o, v.statistics);
  page.auto_scale = o.auto_scale;
  page.colours = o.colours;
  page.probability = o.probability;
  page.warnings = v.warnings;
  page.map_note = v.map_note;
  page.footer = footer;
  const Statistics& s = page.statistics;
  const double intervals = s.minimum ? (*s.maximum - *s.minimum) / o.interval : 0;
  page.contour_note = ContourNote(grid, s, intervals);
  if (page.contour_note.empty()) {
    const MapPlacement m = PlannedMap(v);
    const int bx = BlockFor(m.cell_w, kContourCellsPerPoint);
    const int by = BlockFor(m.cell_h, kContourCellsPerPoint);
    const SurveyGrid traced = bx == 1 && by == 1 ? SurveyGrid{} : Reduced(grid, bx, by, false);
    const SurveyGrid& source = bx == 1 && by == 1 ? grid : traced;
    MapPlacement blocks = m;
    blocks.cell_w *= bx;
    blocks.cell_h *= by;
    const int k = LegibleMultiple(source, blocks, o.interval, thresholds);
    if (k > 1) {
      page.interval = o.interval * k;
      char every[32];
      std::snprintf(every, sizeof every, "%g", o.interval);
      page.contour_thinned =
          std::string("every ") + every + " mV would lie closer than the page shows";
    }
    const std::vector<double> levels = ContourLevels(*s.minimum, *s.maximum, page.interval,
                                                     {thresholds.positive, thresholds.negative});
    page.contours = TraceContours(source, levels);
    DropThresholdRings(page, source, blocks);
    if (bx > 1 || by > 1) {
      // Traced on the means of blocks, and put back in the survey's own cell coordinates.
      for (ContourLine& line : page.contours) {
        for (double& x : line.x) x = x * bx + (bx - 1) / 2.0;
        for (double& y : line.y) y = y * by + (by - 1) / 2.0;
      }
      page.map_note += (page.map_note.empty() ? "" : "; ") +
                       std::string("contours of the means of ") + std::to_string(bx) + " x " +
                       std::to_string(by) + " cells";
    }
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
  caps.colour = ColourOfTerminal(isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"),
                                 std::getenv("TERM"), std::getenv("COLORTERM"));
  std::setlocale(LC_CTYPE, "");
  caps.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return caps;
}

// The outputs of a report run, each with the file it is made of.
std::vector<std::string> PlannedOutputs(const Options& o) {
  std::vector<std::string> outputs;
  if (o.mode == Mode::kReport && o.format == PageFormat::kPdf) {
    outputs.push_back(o.output              ? *o.output
                      : o.files.size() == 1 ? OutputBase(o.files[0]) + ".pdf"
                                            : "report.pdf");
  }
  for (const std::string& file : o.files) {
    const std::string base = OutputBase(file);
    if (o.mode == Mode::kReport && o.format != PageFormat::kPdf) {
      outputs.push_back(o.output ? *o.output : base + Extension(o.format));
    }
    if (o.geotiff) {
      const std::string directory =
          o.mode == Mode::kReport && o.output ? DirectoryOf(*o.output) : DirectoryOf(base);
      outputs.push_back(directory + LastPart(base) + ".tif");
    }
  }
  return outputs;
}

std::string RealDirectory(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  char resolved[PATH_MAX];
  if (realpath(directory.empty() ? "." : directory.c_str(), resolved) == nullptr) return "";
  return resolved;
}

// Whether writing `output` would replace `input`: the same file, or a name that differs only
// in letter case in the same directory (one file on a case-blind disk, and halfcell's rule).
bool SameFile(const std::string& output, const std::string& input) {
  struct stat a, b;
  if (stat(output.c_str(), &a) == 0 && stat(input.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return true;
  }
  if (platform::AsciiUpper(LastPart(output)) != platform::AsciiUpper(LastPart(input))) {
    return false;
  }
  const std::string d = RealDirectory(output);
  return !d.empty() && d == RealDirectory(input);
}

// The usage error for an output that is one of the inputs, or "".
std::string OutputOntoInput(const Options& o) {
  std::vector<std::string> inputs;
  for (const std::string& file : o.files) {
    inputs.push_back(FindAnyCase(file));
    // A survey's grid and XYZ file are read or written by its conversion.
    if (IsSurveyName(file)) {
      const std::string base = OutputBase(file);
      inputs.push_back(FindAnyCase(base + ".grd"));
      inputs.push_back(FindAnyCase(base + ".dat"));
    }
  }
  for (const std::string& output : PlannedOutputs(o)) {
    for (const std::string& input : inputs) {
      if (SameFile(output, input)) {
        return "the output " + Printable(output) + " would replace the input " + Printable(input);
      }
    }
  }
  return "";
}

// The facts are printable already (PrintableFacts).
std::string FactText(const std::optional<std::string>& fact) { return fact.value_or(""); }

SurveyFacts PrintableFacts(const SurveyFacts& f) {
  SurveyFacts p;
  for (auto field : {&SurveyFacts::structure, &SurveyFacts::element, &SurveyFacts::date,
                     &SurveyFacts::operator_name, &SurveyFacts::notes}) {
    if (f.*field) p.*field = Printable(*(f.*field));
  }
  return p;
}

// Loads FILE and says what is doubtful about it.
Survey LoadAndJudge(const std::string& file, const Options& o, int& progress_lines) {
  Survey v;
  v.file = file;
  v.loaded = LoadSurvey(file, [&](const std::string& line) {
    Say(Printable(line));
    progress_lines += 1;
  });
  SurveyGrid& grid = v.loaded.grid;
  if (o.volts) {
    for (double& c : grid.cells) c *= 1000;
  }
  const Thresholds thresholds = o.ThresholdsInForce();
  v.statistics = Summarize(grid.Readings(), grid.Missing(), thresholds);
  const GeometryChoice geometry =
      GeometryOf(grid.nx, grid.ny, grid.ranges, o.spacing, o.origin_x, o.origin_y);
  v.geometry = geometry.geometry;

  WarningInput in;
  in.file = Printable(file);
  in.grid = &grid;
  in.statistics = &v.statistics;
  in.electrode_offset = ElectrodeThresholds(o.electrode).positive + 200;
  in.geometry_note = geometry.note;
  if (IsSurveyName(file)) in.fields = RawFieldProblems(FindAnyCase(file));
  v.warnings = SurveyWarnings(in);
  if (o.volts && v.statistics.readings > 0 &&
      std::fmax(std::fabs(*v.statistics.minimum), std::fabs(*v.statistics.maximum)) >=
          kVoltsBelow * 1000) {
    v.warnings.push_back(Printable(file) + ": --volts was given but readings reach " +
                         std::to_string(static_cast<long>(*v.statistics.minimum)) +
                         " mV: were they volts?");
  }
  v.facts = PrintableFacts(Merged(ReadSidecar(v.loaded.base, v.warnings), o.facts));
  for (const std::string& w : v.warnings) Say("warning: " + w);

  if (o.mode == Mode::kReport) {
    const MapPlacement m = PlannedMap(v);
    const int bx = BlockFor(m.cell_w, kCellsPerPoint);
    const int by = BlockFor(m.cell_h, kCellsPerPoint);
    // Each block shows its most negative reading, so that an active spot stays on the page.
    if (bx > 1 || by > 1) {
      v.drawn = Reduced(grid, bx, by, true);
      v.map_note = "each block of " + std::to_string(bx) + " x " + std::to_string(by) +
                   " cells in the colour of its most negative reading";
    } else {
      v.drawn = grid;
    }
  }
  return v;
}

void WriteGeoTiffOf(const Survey& v, const Options& o) {
  const std::string base = v.loaded.base;
  const std::string directory =
      o.mode == Mode::kReport && o.output ? DirectoryOf(*o.output) : DirectoryOf(base);
  const GridGeometry& g = v.geometry;
  WriteWhole(directory + LastPart(base) + ".tif",
             GeoTiffBytes(v.loaded.grid, g.x0, g.y0, g.dx, g.dy));
}

OverviewRow RowOf(const Survey& v) {
  OverviewRow r;
  r.name = Printable(v.file);
  r.structure = FactText(v.facts.structure);
  r.element = FactText(v.facts.element);
  r.statistics = v.statistics;
  r.warnings = v.warnings;
  return r;
}

}  // namespace

int RunReport(const Options& o, const std::string& tool) {
  InstallEndingSignals();
  if (const std::string clash = OutputOntoInput(o); !clash.empty()) {
    Say(clash);
    return 2;
  }
  bool failed = false;
  const Thresholds thresholds = o.ThresholdsInForce();
  std::vector<FileStatistics> table;
  std::vector<Survey> pdf_surveys;
  std::vector<std::size_t> pdf_rows;  // each survey's row of `table`
  const TerminalCaps caps = o.mode == Mode::kShow ? DetectTerminal() : TerminalCaps{};

  for (const std::string& file : o.files) {
    FileStatistics row;
    row.file = file;
    auto fail = [&](const std::string& reason) {
      Say(Printable(file) + ": " + Printable(reason));
      if (!row.error) row.error = reason;
      failed = true;
    };
    try {
      int progress_lines = 0;
      Survey v = LoadAndJudge(file, o, progress_lines);
      row.read = true;
      row.nx = v.loaded.grid.nx;
      row.ny = v.loaded.grid.ny;
      row.statistics = v.statistics;
      row.warnings = v.warnings;
      if (o.strict && !v.warnings.empty()) {
        fail("--strict: " + std::to_string(v.warnings.size()) +
             (v.warnings.size() == 1 ? " warning" : " warnings"));
      } else {
        if (o.mode == Mode::kShow) {
          // A survey's conversion lines are on the screen above the map; the map makes room
          // for them, so that its title is not scrolled away.
          TerminalCaps room = caps;
          room.rows = std::max(caps.rows - progress_lines - static_cast<int>(v.warnings.size()), 1);
          const std::string text =
              RenderTerminalMap(Printable(file, caps.utf8), v.loaded.grid, v.statistics, thresholds,
                                ThresholdsOrigin(o), ScaleOf(o, v.statistics), room);
          std::fwrite(text.data(), 1, text.size(), stdout);
        } else if (o.mode == Mode::kReport && o.format != PageFormat::kPdf) {
          try {
            const SurveyPage page = MakePage(v, o, {tool, 1, 1});
            WriteSinglePage(page, o.format,
                            o.output ? *o.output : v.loaded.base + Extension(o.format));
          } catch (const std::exception& e) {
            fail(e.what());
          }
        }
        if (o.geotiff) {
          try {
            WriteGeoTiffOf(v, o);
          } catch (const std::exception& e) {
            fail(e.what());
          }
        }
        if (o.mode == Mode::kReport && o.format == PageFormat::kPdf) {
          pdf_rows.push_back(table.size());
          pdf_surveys.push_back(std::move(v));
        }
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
    table.push_back(std::move(row));
  }

  if (o.mode == Mode::kReport && o.format == PageFormat::kPdf && !pdf_surveys.empty()) {
    const std::string path = o.output              ? *o.output
                             : o.files.size() == 1 ? pdf_surveys[0].loaded.base + ".pdf"
                                                   : "report.pdf";
    try {
      std::vector<OverviewRow> rows;
      for (const Survey& v : pdf_surveys) rows.push_back(RowOf(v));
      const int overview = pdf_surveys.size() > 1 ? OverviewPages(rows) : 0;
      const int count = overview + static_cast<int>(pdf_surveys.size());
      PdfReport pdf(path);
      for (int i = 0; i < overview; ++i) {
        SurveyPage scale_page;
        scale_page.scale = ScaleOf(o, pdf_surveys[0].statistics);
        scale_page.auto_scale = o.auto_scale;
        scale_page.colours = o.colours;
        const Thresholds t = o.ThresholdsInForce();
        pdf.AddOverviewPage(rows, i, ScaleText(scale_page),
                            "Electrode: " + std::string(ElectrodeLabel(o.electrode)) +
                                "    Thresholds " + std::to_string(static_cast<int>(t.positive)) +
                                " mV and " + std::to_string(static_cast<int>(t.negative)) +
                                " mV, " + ThresholdsOrigin(o),
                            {tool, i + 1, count});
      }
      for (std::size_t i = 0; i < pdf_surveys.size(); ++i) {
        pdf.AddPage(MakePage(pdf_surveys[i], o, {tool, overview + static_cast<int>(i) + 1, count}));
      }
      pdf.Finish();
    } catch (const std::exception& e) {
      // No page of any file could be written.
      Say(Printable(e.what()));
      for (std::size_t r : pdf_rows) {
        if (!table[r].error) table[r].error = e.what();
      }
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
