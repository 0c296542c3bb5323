/*
 * Builds map features from survey results and has GDAL write them to memory files, whose bytes are
 * returned. ExportFiles resolves the coordinate system first, so a bad one throws before any data
 * set exists. It then creates a data set, lets WriteLayer or WriteDxf fill it through a
 * FeatureWriter, closes it, and only then reads the bytes, because drivers may complete their
 * files on closing. Geometries pass from the helper that builds them to the feature that frees
 * them. Error texts come from GDAL's last-error state, which the calls share.
 */
#include "tools/report/judge/export.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace halfcell::report {
namespace {

// WriteLayer's last branch takes any name it does not recognise as points of "worst", so a name
// added here needs a branch there too.
constexpr const char* kLayers[] = {"contours", "classes", "repair", "worst"};

// Call this straight after the failing GDAL call, since a later one may replace the message. With
// no message set, `what` stands alone.
std::string LastGdalError(const char* what) {
  const char* message = CPLGetLastErrorMsg();
  std::string reason = what;
  if (message != nullptr && *message != '\0') reason += std::string(": ") + message;
  return reason;
}

// OSRRelease drops one reference instead of destroying outright, so a layer that still holds a
// reference keeps the system alive.
struct SrsDeleter {
  void operator()(OGRSpatialReferenceH s) const { OSRRelease(s); }
};
using Srs = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SrsDeleter>;

// "EPSG:<digits>" or WKT, and nothing else: GDAL's own reader of user input would also open a
// file or a network address named by the text.
Srs SystemOf(const ExportSystem& system) {
  Srs srs(OSRNewSpatialReference(nullptr));
  const std::string& crs = system.crs;
  if (crs.empty()) {
    OSRSetLocalCS(srs.get(), "halfcell survey grid");
    const std::string& u = system.units;
    if (u == "m" || u == "metre" || u == "meter") {
      // The last argument is the unit's length in metres, hence 0.3048 for the foot below.
      OSRSetLinearUnits(srs.get(), SRS_UL_METER, 1.0);
    } else if (u == "ft" || u == "foot" || u == "feet") {
      OSRSetLinearUnits(srs.get(), SRS_UL_FOOT, 0.3048);
    } else {
      // A unit the tool does not know is named as it was given, at no stated scale to metres.
      OSRSetLinearUnits(srs.get(), u.c_str(), 1.0);
    }
    return srs;
  }
  // Starting from failure sends text that matches neither form below into the throw.
  OGRErr err = OGRERR_FAILURE;
  // A length of 6 to 14 leaves one to nine digits, at most 999999999, so std::stoi cannot overflow
  // a 32-bit int. "EPSG:25832" yields 25832.
  if (crs.size() > 5 && (crs.compare(0, 5, "EPSG:") == 0 || crs.compare(0, 5, "epsg:") == 0) &&
      crs.size() <= 14 &&
      std::all_of(crs.begin() + 5, crs.end(), [](unsigned char c) { return std::isdigit(c); })) {
    err = OSRImportFromEPSG(srs.get(), std::stoi(crs.substr(5)));
  } else if (crs.find('[') != std::string::npos) {
    // OSRImportFromWkt advances the pointer it is given, so it gets a separate pointer into a
    // copy, and the caller's text stays untouched.
    std::string copy = crs;
    char* text = copy.data();
    err = OSRImportFromWkt(srs.get(), &text);
  }
  if (err != OGRERR_NONE) {
    throw ReportError("the coordinate system is no EPSG code (EPSG:<number>) and no WKT");
  }
  // Keeps x first even where the authority puts latitude first, as EPSG:4326 does. The geometry
  // helpers add points as x, y, which would otherwise be read swapped.
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

OGRGeometryH RingGeometry(const Ring& ring) {
  OGRGeometryH g = OGR_G_CreateGeometry(wkbLinearRing);
  for (std::size_t k = 0; k < ring.x.size(); ++k) OGR_G_AddPoint_2D(g, ring.x[k], ring.y[k]);
  // OGR rings end on their starting point, so a ring of four corners becomes five points. An empty
  // ring has no first point to repeat.
  if (!ring.x.empty()) OGR_G_AddPoint_2D(g, ring.x[0], ring.y[0]);
  return g;
}

// The outer ring must go in first, because OGR takes a polygon's first ring as its exterior and
// the later ones as holes. Each "Directly" call hands over ownership, so the caller is left with
// the multipolygon alone to pass on.
OGRGeometryH ZoneGeometry(const Zone& zone) {
  OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiPolygon);
  for (const ZonePolygon& p : zone.polygons) {
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, RingGeometry(p.outer));
    for (const Ring& hole : p.holes) OGR_G_AddGeometryDirectly(polygon, RingGeometry(hole));
    OGR_G_AddGeometryDirectly(multi, polygon);
  }
  return multi;
}

// One feature at a time into `layer`: its fields by name, its geometry taken over.
class FeatureWriter {
 public:
  explicit FeatureWriter(OGRLayerH layer) : layer_(layer) {}
  // The layer copies the definition, so it is destroyed here before the error check can throw.
  // TRUE lets a driver settle for an approximate field type where it lacks the exact one.
  void Field(const char* name, OGRFieldType type) {
    OGRFieldDefnH f = OGR_Fld_Create(name, type);
    const OGRErr err = OGR_L_CreateField(layer_, f, TRUE);
    OGR_Fld_Destroy(f);
    if (err != OGRERR_NONE) throw ReportError(LastGdalError("a field could not be made"));
  }
  // The feature is shaped by the layer's definition, so the Field calls come before the first
  // Begin. Each Begin needs its End before the next, because the pointer is simply overwritten.
  void Begin() { feature_ = OGR_F_Create(OGR_L_GetLayerDefn(layer_)); }
  void Set(const char* name, double v) { OGR_F_SetFieldDouble(feature_, Index(name), v); }
  void Set(const char* name, int v) { OGR_F_SetFieldInteger(feature_, Index(name), v); }
  void Set(const char* name, const std::string& v) {
    OGR_F_SetFieldString(feature_, Index(name), v.c_str());
  }
  // The feature owns the geometry from the first line on, and destroying the feature frees both.
  // The pointer is cleared before the throw so that the destructor does not free it again.
  void End(OGRGeometryH geometry) {
    OGR_F_SetGeometryDirectly(feature_, geometry);
    const OGRErr err = OGR_L_CreateFeature(layer_, feature_);
    OGR_F_Destroy(feature_);
    feature_ = nullptr;
    if (err != OGRERR_NONE) throw ReportError(LastGdalError("a feature could not be written"));
  }
  // Frees a feature left open when something throws between Begin and End.
  ~FeatureWriter() {
    if (feature_ != nullptr) OGR_F_Destroy(feature_);
  }
  FeatureWriter(const FeatureWriter&) = delete;
  FeatureWriter& operator=(const FeatureWriter&) = delete;

 private:
  int Index(const char* name) const {
    return OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer_), name);
  }
  OGRLayerH layer_;
  OGRFeatureH feature_ = nullptr;
};

// "%g" drops trailing zeros, so -350.0 reads "-350" and the drawing layer becomes "contour -350".
std::string LevelText(double level) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", level);
  return text;
}

OGRGeometryH LineGeometry(const ExportLine& line, bool with_level) {
  // The 2.5D type gives every vertex the contour's level as its z; the flat form leaves the level
  // to an attribute.
  OGRGeometryH g = OGR_G_CreateGeometry(with_level ? wkbLineString25D : wkbLineString);
  for (std::size_t k = 0; k < line.x.size(); ++k) {
    if (with_level) {
      OGR_G_AddPoint(g, line.x[k], line.y[k], line.level);
    } else {
      OGR_G_AddPoint_2D(g, line.x[k], line.y[k]);
    }
  }
  return g;
}

OGRGeometryH PointGeometry(double x, double y) {
  OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
  OGR_G_AddPoint_2D(g, x, y);
  return g;
}

OGRLayerH MakeLayer(GDALDatasetH ds, const char* name, OGRSpatialReferenceH srs,
                    OGRwkbGeometryType type) {
  OGRLayerH layer = GDALDatasetCreateLayer(ds, name, srs, type, nullptr);
  if (layer == nullptr) throw ReportError(LastGdalError("a layer could not be made"));
  return layer;
}

// One of the four layers with its attributes.
void WriteLayer(GDALDatasetH ds, std::string_view name, const ExportLayers& l,
                OGRSpatialReferenceH srs) {
  const std::string layer(name);
  if (name == "contours") {
    FeatureWriter w(MakeLayer(ds, layer.c_str(), srs, wkbLineString));
    w.Field("level", OFTReal);
    for (const ExportLine& line : l.contours) {
      w.Begin();
      w.Set("level", line.level);
      w.End(LineGeometry(line, false));
    }
  } else if (name == "classes") {
    FeatureWriter w(MakeLayer(ds, layer.c_str(), srs, wkbMultiPolygon));
    w.Field("class", OFTString);
    w.Field("area", OFTReal);
    for (const auto& [key, zone] : l.classes) {
      // A zone without polygons gets no feature, but the layer and its fields exist by now, so an
      // export with no zones still has an empty "classes" layer.
      if (zone.polygons.empty()) continue;
      w.Begin();
      w.Set("class", key);
      w.Set("area", zone.area);
      w.End(ZoneGeometry(zone));
    }
  } else if (name == "repair") {
    FeatureWriter w(MakeLayer(ds, layer.c_str(), srs, wkbMultiPolygon));
    w.Field("area", OFTReal);
    w.Field("below", OFTReal);
    w.Field("margin", OFTReal);
    if (l.repair && !l.repair->polygons.empty()) {
      w.Begin();
      w.Set("area", l.repair->area);
      w.Set("below", l.repair_below);
      w.Set("margin", l.repair_margin);
      w.End(ZoneGeometry(*l.repair));
    }
  } else {
    FeatureWriter w(MakeLayer(ds, layer.c_str(), srs, wkbPoint));
    w.Field("value", OFTReal);
    w.Field("row", OFTInteger);
    w.Field("column", OFTInteger);
    for (const ExportPoint& p : l.worst) {
      w.Begin();
      w.Set("value", p.value);
      w.Set("row", p.row);
      w.Set("column", p.column);
      w.End(PointGeometry(p.x, p.y));
    }
  }
}

// DXF has one layer of entities and no attributes: what each entity is goes into the name of
// its drawing layer, and a contour's level into its elevation.
void WriteDxf(GDALDatasetH ds, const ExportLayers& l, OGRSpatialReferenceH srs) {
  // The type is wkbUnknown because lines, polygons and points share this layer. The DXF driver
  // defines the "Layer" field itself, so no Field call is made.
  FeatureWriter w(MakeLayer(ds, "entities", srs, wkbUnknown));
  for (const ExportLine& line : l.contours) {
    w.Begin();
    w.Set("Layer", "contour " + LevelText(line.level));
    w.End(LineGeometry(line, true));
  }
  for (const auto& [key, zone] : l.classes) {
    if (zone.polygons.empty()) continue;
    w.Begin();
    w.Set("Layer", "class " + key);
    w.End(ZoneGeometry(zone));
  }
  if (l.repair && !l.repair->polygons.empty()) {
    w.Begin();
    w.Set("Layer", std::string("repair"));
    w.End(ZoneGeometry(*l.repair));
  }
  for (const ExportPoint& p : l.worst) {
    w.Begin();
    w.Set("Layer", std::string("worst"));
    w.End(PointGeometry(p.x, p.y));
  }
}

GDALDatasetH Create(const char* driver_name, const std::string& path) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName(driver_name);
  if (driver == nullptr) throw ReportError(std::string("GDAL has no ") + driver_name + " driver");
  // Zero size, zero bands and GDT_Unknown are how GDAL is asked for a purely vector data set.
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (ds == nullptr) throw ReportError(LastGdalError("the export could not be made"));
  return ds;
}

void Close(GDALDatasetH ds) {
  // Buffered output may fail only while closing. Clearing the state first ensures that an error
  // seen afterwards comes from GDALClose; mere warnings pass.
  CPLErrorReset();
  GDALClose(ds);
  if (CPLGetLastErrorType() >= CE_Failure) {
    throw ReportError(LastGdalError("the export could not be finished"));
  }
}

std::string TakeFile(const std::string& path) {
  vsi_l_offset length = 0;
  // FALSE leaves the buffer with the memory file, so the bytes are copied into the string before
  // MemoryDirectory removes it.
  GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  if (data == nullptr) throw ReportError("the export left no " + path);
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// A directory of memory files of this call's own, removed however the call ends.
struct MemoryDirectory {
  std::string path;
  explicit MemoryDirectory(const void* owner) {
    char name[64];
    // The owner's address tells simultaneous exports apart, so two running at once must not share
    // one ExportLayers object.
    std::snprintf(name, sizeof name, "/vsimem/halfcell-export-%p", owner);
    path = name;
    VSIMkdir(path.c_str(), 0700);
  }
  ~MemoryDirectory() { VSIRmdirRecursive(path.c_str()); }
  MemoryDirectory(const MemoryDirectory&) = delete;
  MemoryDirectory& operator=(const MemoryDirectory&) = delete;
};

}  // namespace

// Inverts ExportFormatKey by trying each format, so the words are spelled in one place. The match
// is exact and case-sensitive, and a new format must join this list to be found.
std::optional<ExportFormat> ExportFormatOfKey(std::string_view key) {
  for (ExportFormat f : {ExportFormat::kGeoJson, ExportFormat::kDxf, ExportFormat::kGeoPackage,
                         ExportFormat::kShapefile}) {
    if (ExportFormatKey(f) == key) return f;
  }
  return std::nullopt;
}

std::string_view ExportFormatKey(ExportFormat format) {
  switch (format) {
    case ExportFormat::kDxf:
      return "dxf";
    case ExportFormat::kGeoPackage:
      return "gpkg";
    case ExportFormat::kShapefile:
      return "shp";
    case ExportFormat::kGeoJson:
      break;
  }
  return "geojson";
}

// The unit is a placeholder, read only when `crs` is empty; an empty `crs` therefore passes.
void CheckCoordinateSystem(const std::string& crs) { SystemOf({crs, "m"}); }

std::vector<ExportedFile> ExportFiles(ExportFormat format, const ExportLayers& layers,
                                      const ExportSystem& system, const std::string& base) {
  const Srs srs = SystemOf(system);
  const MemoryDirectory dir(&layers);
  std::vector<ExportedFile> files;
  // Writes into a new data set at `path` with `write`, closed however the writing ends.
  auto make = [&](const char* driver, const std::string& path, auto write) {
    GDALDatasetH ds = Create(driver, path);
    try {
      write(ds);
    } catch (...) {
      // Plain GDALClose is used because Close could throw its own error and hide the one being
      // rethrown.
      GDALClose(ds);
      throw;
    }
    Close(ds);
  };
  switch (format) {
    case ExportFormat::kGeoPackage: {
      const std::string path = dir.path + "/x.gpkg";
      make("GPKG", path, [&](GDALDatasetH ds) {
        for (const char* layer : kLayers) WriteLayer(ds, layer, layers, srs.get());
      });
      files.push_back({base + ".gpkg", TakeFile(path)});
      break;
    }
    case ExportFormat::kDxf: {
      const std::string path = dir.path + "/x.dxf";
      make("DXF", path, [&](GDALDatasetH ds) { WriteDxf(ds, layers, srs.get()); });
      files.push_back({base + ".dxf", TakeFile(path)});
      break;
    }
    case ExportFormat::kShapefile: {
      // A directory of the driver's holds one file set per layer.
      const std::string sub = dir.path + "/layers";
      make("ESRI Shapefile", sub, [&](GDALDatasetH ds) {
        for (const char* layer : kLayers) WriteLayer(ds, layer, layers, srs.get());
      });
      for (const char* layer : kLayers) {
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
          const std::string path = sub + "/" + layer + ext;
          VSIStatBufL st;
          // Companion files that the driver did not write are skipped. With base "deck", the
          // repair outline arrives as "deck-repair.shp" and its companions.
          if (VSIStatL(path.c_str(), &st) != 0) continue;
          files.push_back({base + "-" + layer + ext, TakeFile(path)});
        }
      }
      break;
    }
    case ExportFormat::kGeoJson:
      // A GeoJSON file holds one layer.
      for (const char* layer : kLayers) {
        const std::string path = dir.path + "/" + layer + ".geojson";
        make("GeoJSON", path, [&](GDALDatasetH ds) { WriteLayer(ds, layer, layers, srs.get()); });
        files.push_back({base + "-" + layer + ".geojson", TakeFile(path)});
      }
      break;
  }
  return files;
}

}  // namespace halfcell::report
