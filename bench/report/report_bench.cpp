// halfcell-report against the pipeline a user has today for a bare map of the same grid
// (gdal_contour, gdaldem color-relief and gdal_translate -of PNG), run on the same grid in the
// same run; then a hundred surveys into one PDF, 24 pages with -j 8 against -j 1, and the
// statistics of one grid. Each step runs several times and the median counts, so that one slow
// run does not decide a row.
//
// The survey is a deck of 127 by 127 readings made here as a survey looks: two corroding
// areas in passive concrete, a few millivolts of scatter and a patch without readings. The
// example limit.grd, uniform noise over 400 mV, is measured too: every cell there is crossed
// by several contour lines, the hardest case for drawing them, and no survey of a structure
// looks like it.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "grid/convert.h"
#include "tools/report/draw/layout.h"
#include "tools/report/judge/statistics.h"
#include "tools/report/read/survey_grid.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double MedianSeconds(int runs, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    step();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return Median(std::move(times));
}

void Run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::fprintf(stderr, "report_bench: failed (%d): %s\n", status, command.c_str());
    std::exit(1);
  }
}

// One core, as the goals are stated: taskset where it exists, on the last core the bench may
// run on, which takes fewer of the system's interrupts than the first.
std::string OneCore() {
  if (std::system("command -v taskset >/dev/null 2>&1") != 0) return "";
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "";
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) last = cpu;
  }
  return last < 0 ? "" : "taskset -c " + std::to_string(last) + " ";
}

// The survey as the logger stores it: readings row by row, -57296 for a missing one.
std::string DeckSurvey() {
  std::string survey;
  for (int y = 0; y < 127; ++y) {
    for (int x = 0; x < 127; ++x) {
      const double a = ((x - 40) * (x - 40) + (y - 80) * (y - 80)) / 600.0;
      const double b = ((x - 95) * (x - 95) + (y - 30) * (y - 30)) / 300.0;
      const int scatter = static_cast<int>((x * 7919u + y * 104729u) % 17u) - 8;
      const bool missing = (x - 100) * (x - 100) + (y - 100) * (y - 100) < 60;
      const double v = -180 - 170 * std::exp(-a) - 130 * std::exp(-b) + scatter;
      survey += missing ? "-57296" : std::to_string(static_cast<int>(std::lround(v)));
      survey += "\r\n";
    }
    survey += "-57328\r\n";
  }
  return survey + "-57312\r\n";
}

struct Measured {
  double pipeline, page, pdf_page;
};

Measured AgainstThePipeline(const std::string& grid, const std::string& tool,
                            const std::string& cores) {
  // The runs interleaved, ten of each, so that a change of the machine's load meets all three.
  constexpr int kRuns = 10;
  std::vector<double> pipeline, page, pdf_page;
  for (int run = 0; run < kRuns; ++run) {
    pipeline.push_back(MedianSeconds(1, [&] {
      fs::remove_all("contours");
      Run(cores + "gdal_contour -q -f \"ESRI Shapefile\" -i 50 -a elev " + grid + " contours");
      Run(cores + "gdaldem color-relief -q " + grid + " colours.txt relief.tif");
      Run(cores + "gdal_translate -q -of PNG relief.tif relief.png");
    }));
    page.push_back(MedianSeconds(1, [&] { Run(tool + " --format png -o page.png " + grid); }));
    pdf_page.push_back(MedianSeconds(1, [&] { Run(tool + " -o page.pdf " + grid); }));
  }
  const Measured m{Median(pipeline), Median(page), Median(pdf_page)};
  std::printf("%s: gdal pipeline %.3f s, report page as PNG %.3f s, as PDF %.3f s\n", grid.c_str(),
              m.pipeline, m.page, m.pdf_page);
  return m;
}

}  // namespace

int main() {
  const fs::path directory =
      fs::temp_directory_path() / ("halfcell-report-bench-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  fs::current_path(directory);
  fs::copy_file(HALFCELL_EXAMPLES "/limit.grd", "limit.grd");
  std::ofstream("deck.raw", std::ios::binary) << DeckSurvey();
  // The grid that halfcell's conversion makes of it.
  halfcell::ConvertSurveyFile("deck", nullptr);
  const std::string tool = OneCore() + "'" HALFCELL_REPORT_BINARY "'";
  const std::string cores = OneCore();

  std::ofstream("colours.txt")
      << "-500 68 1 84\n-300 33 145 140\n-100 253 231 37\nnv 204 204 204\n";
  const Measured deck = AgainstThePipeline("deck.grd", tool, cores);
  const Measured rough = AgainstThePipeline("limit.grd", tool, cores);
  // The same survey as one HTML page: what its PDF page holds, with every cell to point at.
  const double html_page =
      MedianSeconds(5, [&] { Run(tool + " --format html -o page.html deck.grd"); });
  std::printf("deck.grd: report page as HTML %.3f s, %ju bytes\n", html_page,
              static_cast<std::uintmax_t>(fs::file_size("page.html")));
  // Every analysis at once: the classes by the survey's own populations, the interpretation
  // page and the repair outline; then the maps exported in every format as well.
  const double analysed =
      MedianSeconds(5, [&] { Run(tool + " --thresholds structure -o analysed.pdf deck.grd"); });
  const double exported = MedianSeconds(5, [&] {
    Run(tool + " --thresholds structure --export geojson,dxf,gpkg,shp -o analysed.pdf deck.grd");
  });
  std::printf("deck.grd: report with every analysis %.3f s, and every export %.3f s\n", analysed,
              exported);

  auto hundred_of = [&](const std::string& grid, int runs) {
    std::string names;
    for (int i = 1; i <= 100; ++i) {
      const std::string name = "survey_" + std::to_string(i) + ".grd";
      fs::remove(name);
      fs::copy_file(grid, name);
      names += " " + name;
    }
    const double seconds = MedianSeconds(runs, [&] { Run(tool + " -o hundred.pdf" + names); });
    std::printf("100 surveys like %s into one PDF: %.2f s\n", grid.c_str(), seconds);
    return seconds;
  };
  const double many = hundred_of("deck.grd", 3);
  const double many_rough = hundred_of("limit.grd", 1);

  // 24 pages of one run, -j 8 against -j 1, on as many cores as the machine gives: the runs
  // interleaved, so that a change of load meets both.
  const std::string free_tool = "'" HALFCELL_REPORT_BINARY "'";
  std::string pages;
  for (int i = 1; i <= 24; ++i) {
    const std::string name = "page_" + std::to_string(i) + ".grd";
    fs::copy_file("deck.grd", name, fs::copy_options::overwrite_existing);
    pages += " " + name;
  }
  std::vector<double> one_job, eight_jobs;
  for (int run = 0; run < 5; ++run) {
    one_job.push_back(MedianSeconds(1, [&] { Run(free_tool + " -j 1 --format png" + pages); }));
    eight_jobs.push_back(MedianSeconds(1, [&] { Run(free_tool + " -j 8 --format png" + pages); }));
  }
  std::sort(one_job.begin(), one_job.end());
  std::sort(eight_jobs.begin(), eight_jobs.end());
  const double pages_one = one_job[one_job.size() / 2];
  const double pages_eight = eight_jobs[eight_jobs.size() / 2];
  std::printf("24 PNG pages: -j 1 %.3f s, -j 8 %.3f s\n", pages_one, pages_eight);

  // The largest grid the tool takes, of noise from -499 to -100 mV: every cell a spot of its
  // own, a third of them active, for the zones, their holes and the populations' fit.
  {
    const int side = halfcell::report::kMostSide;
    std::ofstream noise("largest.grd");
    noise << "DSAA\n"
          << side << ' ' << side << "\n0 " << side - 1 << "\n0 " << side - 1 << "\n-499 -100\n";
    std::uint64_t state = 12345;
    for (int row = 0; row < side; ++row) {
      std::string line;
      for (int column = 0; column < side; ++column) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        line += std::to_string(-499 + static_cast<int>((state >> 33) % 400));
        line += column + 1 < side ? ' ' : '\n';
      }
      noise << line;
    }
  }
  const double largest = MedianSeconds(1, [&] { Run(tool + " --format png largest.grd"); });
  std::printf("largest.grd (4096 x 4096 noise): report page as PNG %.2f s\n", largest);

  using namespace halfcell::report;
  const SurveyGrid grid = ReadSurveyGrid("deck.grd");
  const std::vector<double> readings = grid.Readings();
  volatile double sink = 0;
  const double statistics = MedianSeconds(200, [&] {
    const Statistics s =
        Summarize(grid.Readings(), grid.Missing(), ElectrodeThresholds(Electrode::kCse));
    sink = sink + *s.mean;
  });
  const double contours = MedianSeconds(5, [&] {
    const auto levels = ContourLevels(-480, -170, 50, {-200, -350});
    sink = sink + static_cast<double>(TraceContours(grid, levels).size());
  });
  std::printf("statistics %.3f ms, contours %.1f ms\n", statistics * 1e3, contours * 1e3);

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(directory);

  std::printf("TABLE\treport page of a 127x127 survey / gdal pipeline (time ratio)\t%.2f\t<= 0.6\n",
              deck.page / deck.pipeline);
  std::printf(
      "TABLE\treport of a 127x127 survey with every analysis / gdal pipeline (time ratio)\t%.2f"
      "\t<= 0.7\n",
      analysed / deck.pipeline);
  std::printf(
      "TABLE\tthe same and its maps in all four export formats / gdal pipeline (time ratio)"
      "\t%.2f\t-\n",
      exported / deck.pipeline);
  std::printf("TABLE\t100 surveys of 127x127 into one PDF (s)\t%.2f\t<= 10 s\n", many);
  std::printf("TABLE\tstatistics of one 127x127 grid (ms)\t%.3f\t< 5 ms\n", statistics * 1e3);
  // The worst case: noise puts lines through every cell, and the page keeps what it can show.
  std::printf(
      "TABLE\treport page of limit.grd (noise) / gdal pipeline (time ratio)\t%.2f\t<= 0.6\n",
      rough.page / rough.pipeline);
  std::printf("TABLE\t100 pages of limit.grd (noise) into one PDF (s)\t%.2f\t-\n", many_rough);
  std::printf("TABLE\tpage of a 4096x4096 grid of noise, -499 to -100 mV (s)\t%.2f\t<= 10 s\n",
              largest);
  std::printf("TABLE\tHTML page of a 127x127 survey / its PDF page (time ratio)\t%.2f\t<= 1\n",
              html_page / deck.pdf_page);
  std::printf("TABLE\t24 PNG pages of 127x127 surveys, -j 8 / -j 1 (time ratio)\t%.2f\t<= 0.4\n",
              pages_eight / pages_one);
  return 0;
}
