#include "tools/report/survey_grid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace halfcell::report {
namespace {

// The blank value of a DSAA grid; GDAL reports it as the band's nodata value.
constexpr double kBlankValue = 1.70141e+38;

// Far beyond any survey (halfcell's grids hold at most 16384 cells), and small enough to read.
constexpr int kMostCells = 16 * 1024 * 1024;

void EnsureGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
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

bool IsBlank(double value, int has_nodata, double nodata) {
  if (std::isnan(value)) return true;
  const double blank = has_nodata ? nodata : kBlankValue;
  return value == blank || std::fabs(value - blank) <= std::fabs(blank) * 1e-10;
}

// A MEM copy of the grid with the identity transform: contours then come out in pixel
// coordinates, whatever georeferencing (or none, for one row or column) the file implies.
Dataset MemoryDataset(const SurveyGrid& grid) {
  GDALDriverH mem = GDALGetDriverByName("MEM");
  if (mem == nullptr) throw GridError("GDAL has no MEM driver");
  Dataset ds(GDALCreate(mem, "", grid.nx, grid.ny, 1, GDT_Float64, nullptr));
  if (!ds) throw GridError(LastGdalMessage("cannot create a grid in memory"));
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
    throw GridError(LastGdalMessage("cannot fill the grid in memory"));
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
    throw GridError(why.empty() ? "not a DSAA grid" : "not a DSAA grid that GDAL reads: " + why);
  }
  SurveyGrid grid;
  grid.nx = GDALGetRasterXSize(ds.get());
  grid.ny = GDALGetRasterYSize(ds.get());
  // GDAL reads the values only when asked, so a header that claims a vast grid is refused
  // here instead of taking all the memory there is.
  const double cells = static_cast<double>(grid.nx) * grid.ny;
  if (cells > kMostCells) {
    throw GridError("the grid claims " + std::to_string(grid.nx) + " x " + std::to_string(grid.ny) +
                    " cells, more than " + std::to_string(kMostCells));
  }
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  int has_nodata = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
  grid.cells.resize(static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny));
  if (GDALRasterIO(band, GF_Read, 0, 0, grid.nx, grid.ny, grid.cells.data(), grid.nx, grid.ny,
                   GDT_Float64, 0, 0) != CE_None) {
    throw GridError("not a DSAA grid that GDAL reads: " +
                    LastGdalMessage("its values cannot be read"));
  }
  for (double& v : grid.cells) {
    if (IsBlank(v, has_nodata, nodata)) v = std::nan("");
  }
  return grid;
}

std::vector<ContourLine> TraceContours(const SurveyGrid& grid, std::span<const double> levels) {
  EnsureGdal();
  std::vector<ContourLine> lines;
  if (levels.empty() || grid.nx < 2 || grid.ny < 2) return lines;
  Dataset raster = MemoryDataset(grid);

  GDALDriverH memory = GDALGetDriverByName("Memory");
  if (memory == nullptr) throw GridError("GDAL has no Memory vector driver");
  Dataset vector(GDALCreate(memory, "", 0, 0, 0, GDT_Unknown, nullptr));
  if (!vector) throw GridError(LastGdalMessage("cannot create a contour layer"));
  OGRLayerH layer =
      GDALDatasetCreateLayer(vector.get(), "contour", nullptr, wkbLineString, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("level", OFTReal);
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);

  std::vector<double> fixed(levels.begin(), levels.end());
  if (GDALContourGenerate(GDALGetRasterBand(raster.get(), 1), 0, 0, static_cast<int>(fixed.size()),
                          fixed.data(), TRUE, kBlankValue, layer, -1, 0, nullptr,
                          nullptr) != CE_None) {
    throw GridError(LastGdalMessage("GDAL could not trace the contours"));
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

void WriteGeoTiff(const SurveyGrid& grid, double spacing, const std::string& path) {
  EnsureGdal();
  if (grid.nx < 1 || grid.ny < 1) throw GridError("a grid without cells has no GeoTIFF");
  Dataset source = MemoryDataset(grid);
  double transform[6] = {-0.5 * spacing, spacing, 0, (grid.ny - 0.5) * spacing, 0, -spacing};
  GDALSetGeoTransform(source.get(), transform);
  GDALDriverH gtiff = GDALGetDriverByName("GTiff");
  if (gtiff == nullptr) throw GridError("GDAL has no GTiff driver");
  CPLErrorReset();
  Dataset copy(GDALCreateCopy(gtiff, path.c_str(), source.get(), FALSE, nullptr, nullptr, nullptr));
  if (!copy) throw GridError(LastGdalMessage("cannot write " + path));
}

}  // namespace halfcell::report
