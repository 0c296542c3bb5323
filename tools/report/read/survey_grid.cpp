#include "tools/report/read/survey_grid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_frmts.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <sstream>
#include <utility>

namespace halfcell::report {
namespace {

// The blank value of a DSAA grid; GDAL reports it as the band's nodata value.
constexpr double kBlankValue = 1.70141e+38;
// The blank as a single stores it (bit pattern 7EFFFFEE): the test of a blank cell, since
// every text that GDAL reads as the blank rounds to it and no reading does.
const float kBlankSingle = std::bit_cast<float>(std::uint32_t{0x7EFFFFEE});

void EnsureGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The drivers every page needs, and no more: all of GDAL's would take longer to register
    // than the grid takes to read. The exports register theirs when they are asked for.
    GDALRegister_GSAG();
    GDALRegister_MEM();
    RegisterOGRMEM();
    // The grid is read once, whole, into the tool's own cells: a block cache as large as
    // GDAL's default (a share of the machine's memory) would only double what a large grid
    // takes.
    GDALSetCacheMax64(64 << 20);
    // GDAL's messages would otherwise go to standard error on their own; the tool words the
    // one line per file itself and takes GDAL's text from CPLGetLastErrorMsg.
    CPLSetErrorHandler(CPLQuietErrorHandler);
  });
}

std::string LastGdalMessage(const std::string& fallback) {
  const char* message = CPLGetLastErrorMsg();
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text.empty() ? fallback : text;
}

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

std::optional<HeaderRanges> ReadHeaderRanges(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[256] = {};
  in.read(header, sizeof header - 1);
  std::istringstream fields(std::string(header, static_cast<std::size_t>(in.gcount())));
  std::string dsaa;
  double nx, ny;
  HeaderRanges r{};
  if (!(fields >> dsaa >> nx >> ny >> r.xmin >> r.xmax >> r.ymin >> r.ymax)) return std::nullopt;
  for (double v : {r.xmin, r.xmax, r.ymin, r.ymax}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return r;
}

// A MEM copy of the grid with the identity transform: contours then come out in pixel
// coordinates, whatever georeferencing (or none, for one row or column) the file implies.
Dataset MemoryDataset(const SurveyGrid& grid) {
  GDALDriverH mem = GDALGetDriverByName("MEM");
  if (mem == nullptr) throw ReportError("GDAL has no MEM driver");
  Dataset ds(GDALCreate(mem, "", grid.nx, grid.ny, 1, GDT_Float64, nullptr));
  if (!ds) throw ReportError(LastGdalMessage("cannot create a grid in memory"));
  double identity[6] = {0, 1, 0, 0, 0, 1};
  GDALSetGeoTransform(ds.get(), identity);
  std::vector<double> values(grid.cells);
  for (double& v : values) {
    if (std::isnan(v)) v = kBlankValue;
  }
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  GDALSetRasterNoDataValue(band, kBlankValue);
  if (GDALRasterIO(band, GF_Write, 0, 0, grid.nx, grid.ny, values.data(), grid.nx, grid.ny,
                   GDT_Float64, 0, 0) != CE_None) {
    throw ReportError(LastGdalMessage("cannot fill the grid in memory"));
  }
  return ds;
}

// GDAL refuses a grid without cells, and that is what a conversion writes for a survey without
// readings. The header's two counts are all such a grid holds; they are read here only to tell
// that grid from a file that is no grid at all.
std::optional<SurveyGrid> GridWithoutCells(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[200] = {};
  in.read(header, sizeof header - 1);
  const std::string text(header, static_cast<std::size_t>(in.gcount()));
  if (text.size() < 5 || text.compare(0, 4, "DSAA") != 0 || (text[4] != '\r' && text[4] != '\n')) {
    return std::nullopt;
  }
  std::istringstream counts(text.substr(5));
  double nx = -1, ny = -1;
  if (!(counts >> nx >> ny) || nx < 0 || ny < 0 || (nx != 0 && ny != 0)) return std::nullopt;
  if (nx != std::floor(nx) || ny != std::floor(ny) || nx > 1e6 || ny > 1e6) return std::nullopt;
  return SurveyGrid{static_cast<int>(nx), static_cast<int>(ny), {}};
}

}  // namespace

std::vector<double> SurveyGrid::Readings() const {
  std::vector<double> readings;
  readings.reserve(cells.size());
  for (double v : cells) {
    if (!std::isnan(v)) readings.push_back(v);
  }
  return readings;
}

std::size_t SurveyGrid::Missing() const {
  std::size_t missing = 0;
  for (double v : cells) missing += std::isnan(v) ? 1 : 0;
  return missing;
}

SurveyGrid ReadSurveyGrid(const std::string& path) {
  EnsureGdal();
  CPLErrorReset();
  const char* const drivers[] = {"GSAG", nullptr};
  Dataset ds(
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  if (!ds) {
    const std::string why = LastGdalMessage("");
    if (auto empty = GridWithoutCells(path)) return *empty;
    throw ReportError(why.empty() ? "not a DSAA grid" : "not a DSAA grid that GDAL reads: " + why);
  }
  SurveyGrid grid;
  grid.nx = GDALGetRasterXSize(ds.get());
  grid.ny = GDALGetRasterYSize(ds.get());
  // GDAL reads the values only when asked, so a header that claims a vast grid is refused
  // here instead of taking all the memory there is.
  const double cells = static_cast<double>(grid.nx) * grid.ny;
  if (cells > static_cast<double>(kMostCells)) {
    throw ReportError(
        "the grid claims " + std::to_string(grid.nx) + " x " + std::to_string(grid.ny) +
        " cells, more than the largest grid the tool reads (" + std::to_string(kMostSide) + " x " +
        std::to_string(kMostSide) + ", " + std::to_string(kMostCells) + " cells)");
  }
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  int has_nodata = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
  const bool nodata_other_than_blank = has_nodata != 0 && !IsBlankValue(nodata);
  grid.ranges = ReadHeaderRanges(path);
  grid.cells.resize(static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny));
  if (GDALRasterIO(band, GF_Read, 0, 0, grid.nx, grid.ny, grid.cells.data(), grid.nx, grid.ny,
                   GDT_Float64, 0, 0) != CE_None) {
    throw ReportError("not a DSAA grid that GDAL reads: " +
                      LastGdalMessage("its values cannot be read"));
  }
  for (double& v : grid.cells) {
    if (IsBlankValue(v) || (nodata_other_than_blank && v == nodata)) {
      v = std::nan("");
    } else if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
      v = std::nan("");
      grid.not_finite += 1;
    }
  }
  return grid;
}

namespace {

// Levels that GDAL's tracer takes as one interval: each is base + k * step to the bit for a
// whole k, so that the lines it traces are at the very levels asked for. The interval's other
// levels are traced too and their lines dropped.
struct LevelRun {
  double base, step;
  std::vector<double> wanted;  // ascending
};

// The levels as one interval, if they are one: evenly spaced, or whole millivolts on the
// multiples of a common step, as a page's contours and its two thresholds are; `readings` is
// the least and the greatest reading.
std::optional<LevelRun> OneRun(std::vector<double> levels, std::pair<double, double> readings) {
  std::sort(levels.begin(), levels.end());
  if (std::adjacent_find(levels.begin(), levels.end()) != levels.end()) return std::nullopt;
  // A single level is an interval too wide to hold a second one among finite readings.
  LevelRun run{levels[0], std::numeric_limits<float>::max(), levels};
  if (levels.size() == 1) return run;
  run.step = levels[1] - levels[0];
  const auto whole = [](double v) { return std::fabs(v) < 1e9 && v == std::round(v); };
  if (std::all_of(levels.begin(), levels.end(), whole)) {
    long long step = 0;
    for (double v : levels) step = std::gcd(step, std::llround(v - levels[0]));
    run.step = static_cast<double>(step);
  }
  // GDAL traces every level of the interval that the readings reach; one more than those asked
  // for costs more than the layer saves.
  const double traced = std::floor((readings.second - run.base) / run.step) -
                        std::ceil((readings.first - run.base) / run.step) + 1;
  if (traced > static_cast<double>(levels.size())) return std::nullopt;
  for (double v : levels) {
    if (std::round((v - run.base) / run.step) * run.step + run.base != v) return std::nullopt;
  }
  return run;
}

struct Traced {
  const LevelRun* run;
  std::vector<ContourLine>* lines;
  bool out_of_memory = false;
};

// Takes the lines of the levels asked for as GDAL finishes them.
CPLErr TakeLine(double level, int n, double* x, double* y, void* data) {
  Traced& traced = *static_cast<Traced*>(data);
  const std::vector<double>& wanted = traced.run->wanted;
  if (n < 2 || !std::binary_search(wanted.begin(), wanted.end(), level)) return CE_None;
  // GDAL's C interface is no way for an exception.
  try {
    ContourLine line;
    line.level = level;
    line.x.resize(static_cast<std::size_t>(n));
    line.y.resize(static_cast<std::size_t>(n));
    // Pixel centres lie at half-integers in GDAL's coordinates.
    for (std::size_t i = 0; i < line.x.size(); ++i) {
      line.x[i] = x[i] - 0.5;
      line.y[i] = y[i] - 0.5;
    }
    traced.lines->push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    traced.out_of_memory = true;
    return CE_Failure;
  }
  return CE_None;
}

// GDAL's tracer of fixed levels, into a layer of features read back: the order of its lines,
// which decides where labels go, is that of one pass over all the levels.
std::vector<ContourLine> TraceThroughLayer(const SurveyGrid& grid, std::span<const double> levels) {
  std::vector<ContourLine> lines;
  Dataset raster = MemoryDataset(grid);

  GDALDriverH memory = GDALGetDriverByName("Memory");
  if (memory == nullptr) throw ReportError("GDAL has no Memory vector driver");
  Dataset vector(GDALCreate(memory, "", 0, 0, 0, GDT_Unknown, nullptr));
  if (!vector) throw ReportError(LastGdalMessage("cannot create a contour layer"));
  OGRLayerH layer =
      GDALDatasetCreateLayer(vector.get(), "contour", nullptr, wkbLineString, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("level", OFTReal);
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);

  std::vector<double> fixed(levels.begin(), levels.end());
  if (GDALContourGenerate(GDALGetRasterBand(raster.get(), 1), 0, 0, static_cast<int>(fixed.size()),
                          fixed.data(), TRUE, kBlankValue, layer, -1, 0, nullptr,
                          nullptr) != CE_None) {
    throw ReportError(LastGdalMessage("GDAL could not trace the contours"));
  }

  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
    if (geometry != nullptr) {
      ContourLine line;
      line.level = OGR_F_GetFieldAsDouble(feature, 0);
      const int n = OGR_G_GetPointCount(geometry);
      line.x.reserve(static_cast<std::size_t>(n));
      line.y.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        // Pixel centres lie at half-integers in the identity transform.
        line.x.push_back(OGR_G_GetX(geometry, i) - 0.5);
        line.y.push_back(OGR_G_GetY(geometry, i) - 0.5);
      }
      if (n >= 2) lines.push_back(std::move(line));
    }
    OGR_F_Destroy(feature);
  }
  return lines;
}

// GDAL's tracer fed row by row, its lines taken as they come: no raster or vector data set
// between, whose features cost more to make and read back than the tracing itself.
std::vector<ContourLine> TraceRun(const SurveyGrid& grid, const LevelRun& run) {
  std::vector<ContourLine> lines;
  Traced traced{&run, &lines};
  bool fed = true;
  {
    // The last lines come as the tracer is destroyed.
    std::unique_ptr<void, void (*)(void*)> tracer(
        GDAL_CG_Create(grid.nx, grid.ny, TRUE, kBlankValue, run.step, run.base, TakeLine, &traced),
        GDAL_CG_Destroy);
    if (!tracer) throw ReportError(LastGdalMessage("GDAL could not trace the contours"));
    std::vector<double> row(static_cast<std::size_t>(grid.nx));
    for (int r = 0; r < grid.ny && fed; ++r) {
      for (int c = 0; c < grid.nx; ++c) {
        const double v = grid.At(c, r);
        row[static_cast<std::size_t>(c)] = std::isnan(v) ? kBlankValue : v;
      }
      fed = GDAL_CG_FeedLine(tracer.get(), row.data()) == CE_None;
    }
  }
  if (traced.out_of_memory) throw std::bad_alloc();
  if (!fed) throw ReportError(LastGdalMessage("GDAL could not trace the contours"));
  return lines;
}

}  // namespace

std::vector<ContourLine> TraceContours(const SurveyGrid& grid, std::span<const double> levels) {
  EnsureGdal();
  if (levels.empty() || grid.nx < 2 || grid.ny < 2) return {};
  std::pair<double, double> readings{std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
  for (double v : grid.cells) {
    if (std::isnan(v)) continue;
    readings = {std::min(readings.first, v), std::max(readings.second, v)};
  }
  if (readings.first > readings.second) return {};
  const std::optional<LevelRun> run = OneRun({levels.begin(), levels.end()}, readings);
  return run ? TraceRun(grid, *run) : TraceThroughLayer(grid, levels);
}

std::string GeoTiffBytes(const SurveyGrid& grid, double x0, double y0, double dx, double dy) {
  EnsureGdal();
  if (grid.nx < 1 || grid.ny < 1) throw ReportError("a grid without cells has no GeoTIFF");
  Dataset source = MemoryDataset(grid);
  double transform[6] = {x0 - 0.5 * dx, dx, 0, y0 + (grid.ny - 0.5) * dy, 0, -dy};
  GDALSetGeoTransform(source.get(), transform);
  GDALRegister_GTiff();
  GDALDriverH gtiff = GDALGetDriverByName("GTiff");
  if (gtiff == nullptr) throw ReportError("GDAL has no GTiff driver");
  // Written in memory: the caller puts the bytes in place as it does every other output, so
  // that no file is written through a link or left half written.
  // Named after this call's own data set, which no other call has while this one runs.
  char name[64];
  std::snprintf(name, sizeof name, "/vsimem/halfcell-report-%p.tif", static_cast<void*>(&source));
  const std::string path = name;
  CPLErrorReset();
  Dataset copy(GDALCreateCopy(gtiff, path.c_str(), source.get(), FALSE, nullptr, nullptr, nullptr));
  if (!copy) throw ReportError(LastGdalMessage("GDAL could not make the GeoTIFF"));
  copy.reset();
  vsi_l_offset length = 0;
  GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, TRUE);
  if (data == nullptr) throw ReportError("GDAL could not make the GeoTIFF");
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  CPLFree(data);
  return bytes;
}

bool IsBlankValue(double value) {
  return std::fabs(value) <= std::numeric_limits<float>::max() &&
         static_cast<float>(value) == kBlankSingle;
}

SurveyGrid Reduced(const SurveyGrid& grid, int bx, int by, bool most_negative) {
  if (bx <= 1 && by <= 1) return grid;
  SurveyGrid out;
  out.nx = (grid.nx + bx - 1) / bx;
  out.ny = (grid.ny + by - 1) / by;
  out.ranges = grid.ranges;
  out.cells.assign(static_cast<std::size_t>(out.nx) * static_cast<std::size_t>(out.ny),
                   std::nan(""));
  std::vector<double> sums(out.cells.size(), 0);
  std::vector<int> counts(out.cells.size(), 0);
  for (int row = 0; row < grid.ny; ++row) {
    const std::size_t base = static_cast<std::size_t>(row / by) * static_cast<std::size_t>(out.nx);
    for (int column = 0; column < grid.nx; ++column) {
      const double v = grid.At(column, row);
      if (std::isnan(v)) continue;
      const std::size_t i = base + static_cast<std::size_t>(column / bx);
      sums[i] = counts[i] == 0 ? v : most_negative ? std::min(sums[i], v) : sums[i] + v;
      counts[i] += 1;
    }
  }
  for (std::size_t i = 0; i < out.cells.size(); ++i) {
    if (counts[i] > 0) out.cells[i] = most_negative ? sums[i] : sums[i] / counts[i];
  }
  return out;
}

std::vector<PlacedReading> MostNegative(const SurveyGrid& grid, std::size_t n,
                                        const std::function<bool(int, int)>& counted) {
  // The n best so far, in order; a grid of millions of cells is walked once without a copy.
  std::vector<PlacedReading> best;
  if (n == 0) return best;
  // Walking in the survey file's order (survey_place.h), a later equal reading never displaces
  // an earlier one, so ties stay in the survey's order.
  for (int row = 0; row < grid.ny; ++row) {
    for (int column = 0; column < grid.nx; ++column) {
      const double v = grid.At(column, row);
      if (std::isnan(v) || (best.size() == n && v >= best.back().value)) continue;
      if (counted && !counted(column, row)) continue;
      auto at =
          std::upper_bound(best.begin(), best.end(), v,
                           [](double value, const PlacedReading& p) { return value < p.value; });
      best.insert(at, {v, column, row});
      if (best.size() > n) best.pop_back();
    }
  }
  return best;
}

}  // namespace halfcell::report
