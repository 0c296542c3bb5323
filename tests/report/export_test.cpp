// Exported maps read back through GDAL's own readers: what a GIS or CAD program opens must hold
// the features, attributes, areas and coordinate system the report drew.
#include "tools/report/judge/export.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace halfcell::report {
namespace {

namespace fs = std::filesystem;

// Two class zones and a repair outline on a 4 x 3 grid at 0.5 by 0.25, two contour lines and
// two worst readings.
ExportLayers SampleLayers() {
  GridGeometry g;
  g.dx = 0.5;
  g.dy = 0.25;
  // A stream left at its default six significant digits would write 612345.25 as 612345, so a
  // writer that loses precision moves the features.
  g.x0 = 612345.25;  // real coordinates must survive the trip
  g.y0 = 5.5;
  const std::vector<char> likely = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
  std::vector<char> rest(likely.size());
  // The second mask is the complement of the first, so the two classes split the grid without gap
  // or overlap: 3 likely cells and 9 others make 12. The area check in the format test relies on
  // this.
  for (std::size_t k = 0; k < likely.size(); ++k) rest[k] = likely[k] ? 0 : 1;
  ExportLayers l;
  l.classes = {{"likely", ZoneOf(likely, 4, 3, g, 0)}, {"unlikely", ZoneOf(rest, 4, 3, g, 0)}};
  l.repair = ZoneOf(likely, 4, 3, g, 0.5);
  l.repair_below = -350;
  l.repair_margin = 0.5;
  l.contours = {{-350, {612345.25, 612346.0}, {5.5, 5.75}},
                {-300, {612345.5, 612346.5}, {5.6, 5.9}}};
  // Both points lie on grid positions: the first at x0 and y0 + 2 * 0.25, the second at x0 + 0.5
  // and y0 + 0.25.
  l.worst = {{-520, 1, 1, 612345.25, 6.0}, {-410, 2, 2, 612345.75, 5.75}};
  return l;
}

// A fresh directory for one test, removed with its contents when the object leaves scope, also
// when an ASSERT returns early. A copy would remove the same directory, so keep one owner.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/halfcell-export-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
};

void Save(const fs::path& dir, const std::vector<ExportedFile>& files) {
  for (const ExportedFile& f : files) {
    // Binary mode keeps the bytes unchanged, and the temporary stream is closed at the end of the
    // statement, so the file is complete before GDAL opens it.
    std::ofstream(dir / f.name, std::ios::binary) << f.bytes;
  }
}

struct LayerSummary {
  int features = 0;
  double area_sum = 0;  // of the "area" field, where the layer has one
  // Summed from the shapes themselves, so it can disagree with the attribute; points and lines add
  // nothing.
  double geometry_area = 0;
  std::string srs_wkt;
};

// Summarises each layer of a file under the name GDAL gives it. An unopenable file fails the test
// and returns an empty map; ASSERT_NE can't be used here because it needs a function returning
// void.
std::map<std::string, LayerSummary> ReadBack(const fs::path& path) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << path;
  std::map<std::string, LayerSummary> out;
  if (ds == nullptr) return out;
  for (int k = 0; k < GDALDatasetGetLayerCount(ds); ++k) {
    OGRLayerH layer = GDALDatasetGetLayer(ds, k);
    LayerSummary& s = out[OGR_L_GetName(layer)];
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
      char* wkt = nullptr;
      OSRExportToWkt(srs, &wkt);
      s.srs_wkt = wkt ? wkt : "";
      // The WKT string belongs to the caller, while the spatial reference is only borrowed from
      // the layer.
      CPLFree(wkt);
    }
    // The index is -1 for a layer without this field, which leaves area_sum at 0.
    const int area = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "area");
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      ++s.features;
      if (area >= 0) s.area_sum += OGR_F_GetFieldAsDouble(f, area);
      if (OGRGeometryH geom = OGR_F_GetGeometryRef(f)) {
        // Flattening drops the Z and M variants of the type, so a polygon with elevations is still
        // measured.
        const auto type = wkbFlatten(OGR_G_GetGeometryType(geom));
        if (type == wkbPolygon || type == wkbMultiPolygon) s.geometry_area += OGR_G_Area(geom);
      }
      OGR_F_Destroy(f);
    }
  }
  GDALClose(ds);
  return out;
}

TEST(Export, EveryFormatHoldsTheLayersTheirAttributesAndAreas) {
  const ExportLayers layers = SampleLayers();
  // Twelve cells of 0.5 * 0.25 = 0.125 give 1.5, which both the attributes and the shapes must add
  // up to.
  const double class_area = 12 * 0.125;
  for (ExportFormat format :
       {ExportFormat::kGeoJson, ExportFormat::kGeoPackage, ExportFormat::kShapefile}) {
    SCOPED_TRACE(std::string(ExportFormatKey(format)));
    TempDir dir;
    Save(dir.path, ExportFiles(format, layers, {}, "deck"));
    std::map<std::string, LayerSummary> all;
    if (format == ExportFormat::kGeoPackage) {
      all = ReadBack(dir.path / "deck.gpkg");
    } else {
      const std::string ext = format == ExportFormat::kGeoJson ? ".geojson" : ".shp";
      // These two formats are read as one file per layer. The layer's own name in the file is
      // ignored and the summary stored under the short name, so the checks below serve all three
      // formats.
      for (const char* layer : {"contours", "classes", "repair", "worst"}) {
        auto one = ReadBack(dir.path / (std::string("deck-") + layer + ext));
        ASSERT_EQ(one.size(), 1u) << layer;
        all[layer] = one.begin()->second;
      }
    }
    EXPECT_EQ(all["contours"].features, 2);
    EXPECT_EQ(all["classes"].features, 2);
    EXPECT_NEAR(all["classes"].area_sum, class_area, class_area * 1e-3);
    EXPECT_NEAR(all["classes"].geometry_area, class_area, class_area * 1e-3);
    EXPECT_EQ(all["repair"].features, 1);
    EXPECT_NEAR(all["repair"].geometry_area, layers.repair->area, 1e-9);
    EXPECT_EQ(all["worst"].features, 2);
    // GDAL's GeoJSON reader assumes WGS 84 when a file names no system, so its answer would not
    // tell what was exported.
    if (format != ExportFormat::kGeoJson) {
      // A local system in metres, never a geographic one the user did not ask for.
      EXPECT_NE(all["classes"].srs_wkt.find("LOCAL_CS"), std::string::npos)
          << all["classes"].srs_wkt;
      EXPECT_EQ(all["classes"].srs_wkt.find("WGS"), std::string::npos);
    }
  }
}

TEST(Export, DxfNamesItsLayersByWhatTheyDrawAndKeepsTheLevelAsElevation) {
  TempDir dir;
  Save(dir.path, ExportFiles(ExportFormat::kDxf, SampleLayers(), {}, "deck"));
  GDALAllRegister();
  GDALDatasetH ds =
      GDALOpenEx((dir.path / "deck.dxf").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  // GDAL's DXF reader puts all entities into a single OGR layer and gives the drawing's layer name
  // as a field, so entities are counted by that field.
  const int name = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "Layer");
  std::map<std::string, int> seen;
  // Starts at 0 so that a missing contour also fails the elevation check at the end.
  double contour_z = 0;
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    const std::string layer_name = OGR_F_GetFieldAsString(f, name);
    ++seen[layer_name];
    if (layer_name == "contour -350") contour_z = OGR_G_GetZ(OGR_F_GetGeometryRef(f), 0);
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  EXPECT_EQ(seen["contour -350"], 1);
  EXPECT_EQ(seen["contour -300"], 1);
  // Zones are checked with a lower bound, leaving open how many entities draw one outline.
  EXPECT_GE(seen["class likely"], 1);
  EXPECT_GE(seen["repair"], 1);
  EXPECT_EQ(seen["worst"], 2);
  EXPECT_EQ(contour_z, -350);
}

TEST(Export, TheCoordinateSystemIsACodeOrWktAndNothingElse) {
  TempDir dir;
  Save(dir.path, ExportFiles(ExportFormat::kGeoPackage, SampleLayers(), {"EPSG:25832", "m"}, "d"));
  auto layers = ReadBack(dir.path / "d.gpkg");
  EXPECT_NE(layers["classes"].srs_wkt.find("25832"), std::string::npos);
  // A file name or an address is never opened as a coordinate system.
  std::ofstream(dir.path / "planted.prj") << "EPSG:4326";
  // The planted file exists and holds a valid code, so its path must be refused for being a path.
  // The other entries cover an address, a code without digits, a code with a trailing letter and
  // plain text.
  for (const std::string& bad :
       {(dir.path / "planted.prj").string(), std::string("https://example.invalid/crs"),
        std::string("EPSG:"), std::string("EPSG:12x"), std::string("nonsense")}) {
    EXPECT_THROW(CheckCoordinateSystem(bad), ReportError) << bad;
  }
  // The same text as in the planted file is accepted when given directly.
  EXPECT_NO_THROW(CheckCoordinateSystem("EPSG:4326"));
}

}  // namespace
}  // namespace halfcell::report
