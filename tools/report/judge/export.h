// The survey's maps for CAD and GIS: contour lines, class zones, the repair outline and the
// worst readings as features, written by GDAL's vector drivers into memory and handed back as
// bytes, so that the caller puts every file of one export in place together. The coordinate
// system is stated, never guessed: the user's, or a local engineering system in the survey's
// units. Failures throw ReportError with a reason fit for one line of standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/report/judge/zones.h"
#include "tools/report/read/report_error.h"

namespace halfcell::report {

enum class ExportFormat { kGeoJson, kDxf, kGeoPackage, kShapefile };
// "geojson", "dxf", "gpkg", "shp": the option's words.
std::optional<ExportFormat> ExportFormatOfKey(std::string_view key);
std::string_view ExportFormatKey(ExportFormat format);

// A contour line in survey units.
struct ExportLine {
  double level;  // mV
  std::vector<double> x, y;
};

// A reading as the survey file places it (row 1 its first row) and where it lies.
struct ExportPoint {
  double value;  // mV
  int row, column;
  double x, y;
};

struct ExportLayers {
  std::vector<ExportLine> contours;
  std::vector<std::pair<std::string, Zone>> classes;  // class key and its zone
  std::optional<Zone> repair;
  double repair_below = 0;  // mV
  double repair_margin = 0;
  std::vector<ExportPoint> worst;
};

// The coordinate system: empty for the local engineering system in `units` ("m", "ft", or
// any other name, taken as a unit of its own), else "EPSG:<code>" or WKT. Nothing else is
// read: no file and no network address, whatever the text holds.
struct ExportSystem {
  std::string crs;
  std::string units = "m";
};

// One file of an export: its name (the base with its layer and extension) and its bytes.
struct ExportedFile {
  std::string name;
  std::string bytes;
};

// The files of one survey's export. `base` is the output's name without extension; the layers
// are "contours", "classes", "repair" and "worst": one file each in GeoJSON
// (`<base>-<layer>.geojson`) and in Shapefile (`<base>-<layer>.shp` with its .shx, .dbf, .prj
// and .cpg), all four layers in one `<base>.gpkg`, and one `<base>.dxf` whose layers are
// named by what they draw ("contour -350", "class likely", "repair", "worst").
std::vector<ExportedFile> ExportFiles(ExportFormat format, const ExportLayers& layers,
                                      const ExportSystem& system, const std::string& base);

// Checks a coordinate system as ExportFiles reads it; throws ReportError when it is none.
void CheckCoordinateSystem(const std::string& crs);

}  // namespace halfcell::report
