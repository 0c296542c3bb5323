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
#include <optional>
#include <sstream>
#include <utility>

#include "tools/report/read/contour_run.h"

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
  if (!run) return TraceThroughLayer(grid, levels);
  // Where the row by row tracer cannot take the grid, the layer's path still can.
  std::optional<std::vector<ContourLine>> lines = TraceRun(grid, *run, kBlankValue);
  if (!lines) return TraceThroughLayer(grid, levels);
  return std::move(*lines);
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
