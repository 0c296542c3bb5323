// The built halfcell-report on surveys whose structure is known: the populations it fits,
// the percentiles, gradients, areas and repair outline it states, and the maps it exports,
// read back as a GIS program would.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/draw/layout.h"
#include "tools/report/read/survey_grid.h"

namespace halfcell::report {
namespace {

using test::kMissing;
using test::RunCommand;
using test::RunReportTool;
using Rows = std::vector<std::vector<double>>;

class AnalysisRun : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
};

// A grid of `nx` by `ny` cells whose readings come from normal populations (mean, standard
// deviation, share) in a fixed random order, so that each share is exact.
Rows Mixture(int nx, int ny, const std::vector<std::array<double, 3>>& populations, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<double> cells;
  const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  for (const auto& [mean, sd, share] : populations) {
    std::normal_distribution<double> draw(mean, sd);
    const auto count = static_cast<std::size_t>(std::lround(share * static_cast<double>(n)));
    for (std::size_t k = 0; k < count && cells.size() < n; ++k) cells.push_back(draw(generator));
  }
  std::shuffle(cells.begin(), cells.end(), generator);
  Rows rows(static_cast<std::size_t>(ny));
  for (int r = 0; r < ny; ++r) {
    rows[static_cast<std::size_t>(r)].assign(cells.begin() + r * nx, cells.begin() + (r + 1) * nx);
  }
  return rows;
}

// A grid at spacing dx by dy: its header holds the outer cells' real coordinates.
void WriteGridAt(const std::string& path, const Rows& rows, double dx, double dy) {
  test::WriteDsaaGrid(path, rows);
  std::string text = test::ReadFile(path);
  const int nx = static_cast<int>(rows[0].size()), ny = static_cast<int>(rows.size());
  const std::string old_ranges =
      "\r\n0 " + std::to_string(nx - 1) + "\r\n0 " + std::to_string(ny - 1) + "\r\n";
  std::ostringstream ranges;
  ranges << "\r\n10 " << 10 + (nx - 1) * dx << "\r\n20 " << 20 + (ny - 1) * dy << "\r\n";
  const std::size_t at = text.find(old_ranges);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, old_ranges.size(), ranges.str());
  std::ofstream(path, std::ios::binary) << text;
}

nlohmann::json JsonOf(const std::string& arguments) {
  const auto run = RunReportTool("--json " + arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out)[0];
}

TEST_F(AnalysisRun, TwoPopulationsAreFoundWithTheirThresholdsBetweenThem) {
  test::WriteDsaaGrid("two.grd", Mixture(60, 40, {{-150, 30, 0.7}, {-450, 40, 0.3}}, 7));
  const auto j = JsonOf("two.grd");
  ASSERT_EQ(j["populations"].size(), 2u) << j.dump();
  const auto& active = j["populations"][0];
  const auto& passive = j["populations"][1];
  EXPECT_NEAR(active["mean"].get<double>(), -450, 10);
  EXPECT_NEAR(active["std"].get<double>(), 40, 10);
  EXPECT_NEAR(active["share"].get<double>(), 0.3, 0.05);
  EXPECT_NEAR(passive["mean"].get<double>(), -150, 10);
  EXPECT_NEAR(passive["std"].get<double>(), 30, 10);
  EXPECT_NEAR(passive["share"].get<double>(), 0.7, 0.05);
  const auto& t = j["structure_thresholds"];
  ASSERT_TRUE(t.is_object()) << j.dump();
  EXPECT_GT(t["equal"].get<double>(), -450);
  EXPECT_LT(t["equal"].get<double>(), -150);
  // More negative is more likely active.
  EXPECT_LT(t["active_90"].get<double>(), t["equal"].get<double>());
  EXPECT_GT(t["active_10"].get<double>(), t["equal"].get<double>());
  // Well apart, the crossing is sure to a few mV.
  EXPECT_LT(j["structure_uncertainty"]["equal"].get<double>(), 25);
  EXPECT_FALSE(j["thresholds_from_structure"].get<bool>());
  EXPECT_EQ(j["thresholds"], nlohmann::json::array({-200, -350}));

  // Classed by the survey's own potentials, which the JSON then gives as its thresholds.
  const auto own = JsonOf("--thresholds structure two.grd");
  EXPECT_TRUE(own["thresholds_from_structure"].get<bool>());
  EXPECT_DOUBLE_EQ(own["thresholds"][0].get<double>(), t["active_10"].get<double>());
  EXPECT_DOUBLE_EQ(own["thresholds"][1].get<double>(), t["active_90"].get<double>());
  EXPECT_NEAR(own["classes"]["likely"].get<double>(), 30, 3);
  // The page says so in its heading and beside its classes.
  ASSERT_EQ(RunReportTool("--thresholds structure two.grd").status, 0);
  const std::string page = RunCommand("pdftotext -f 1 -l 1 two.pdf -").out;
  const std::string thresholds =
      "Thresholds " + std::to_string(std::lround(t["active_10"].get<double>())) + " mV and " +
      std::to_string(std::lround(t["active_90"].get<double>())) + " mV, from its populations";
  EXPECT_NE(page.find(thresholds), std::string::npos) << page;
  EXPECT_NE(page.find("by the structure's own 10 % and 90 % active"), std::string::npos) << page;
}

// The interpretation page's text: the PDF's second page.
std::string InterpretationText(const std::string& pdf) {
  return RunCommand("pdftotext -layout -f 2 -l 2 " + pdf + " -").out;
}

// The number after `label` on the page, as the page rounds it.
double NumberAfter(const std::string& text, const std::string& label) {
  std::smatch m;
  const std::regex pattern(label + " (-?[0-9]+(\\.[0-9]+)?)");
  EXPECT_TRUE(std::regex_search(text, m, pattern)) << label << " not in:\n" << text;
  return m.empty() ? NAN : std::stod(m[1].str());
}

TEST_F(AnalysisRun, ThePageStatesTheFitOfTheJsonAndWhereItIsWide) {
  struct Case {
    const char* name;
    Rows rows;
  };
  const Case cases[] = {
      {"apart", Mixture(60, 40, {{-150, 30, 0.7}, {-450, 40, 0.3}}, 7)},
      {"overlapping", Mixture(30, 20, {{-200, 40, 0.8}, {-300, 50, 0.2}}, 2)},
  };
  int wide = 0;
  for (const Case& c : cases) {
    const std::string grid = std::string(c.name) + ".grd";
    test::WriteDsaaGrid(grid, c.rows);
    const auto j = JsonOf(grid);
    ASSERT_EQ(RunReportTool(grid).status, 0);
    const std::string text = InterpretationText(std::string(c.name) + ".pdf");
    ASSERT_EQ(j["populations"].size(), 2u) << c.name << j.dump();
    for (const auto& [label, index] : {std::pair{"Active: mean", 0}, {"Passive: mean", 1}}) {
      const auto& p = j["populations"][index];
      EXPECT_NEAR(NumberAfter(text, label), p["mean"].get<double>(), 0.5) << c.name;
      EXPECT_NEAR(NumberAfter(text, std::string(label) + " -?[0-9]+ mV, s.d."),
                  p["std"].get<double>(), 0.5)
          << c.name;
    }
    const std::pair<const char*, const char*> potentials[] = {
        {"equal", "Equally likely either \\(densities cross\\):"},
        {"active_90", "90 % likely active:"},
        {"active_10", "10 % likely active:"}};
    for (const auto& [key, label] : potentials) {
      EXPECT_NEAR(NumberAfter(text, label), j["structure_thresholds"][key].get<double>(), 0.5);
      const double spread = j["structure_uncertainty"][key].get<double>();
      std::smatch line;
      ASSERT_TRUE(std::regex_search(text, line, std::regex(std::string(label) + "[^\\n]*")));
      EXPECT_EQ(line.str().find("wide") != std::string::npos, spread > 25)
          << c.name << " " << key << " " << spread << ": " << line.str();
      wide += spread > 25 ? 1 : 0;
    }
    EXPECT_NE(text.find("Largest gradients"), std::string::npos);
  }
  // The overlapping survey is one whose spread the page must call wide.
  EXPECT_GT(wide, 0);
}

TEST_F(AnalysisRun, OnePopulationGivesNoThresholdAndTheStructureOptionFallsBack) {
  test::WriteDsaaGrid("one.grd", Mixture(30, 20, {{-250, 35, 1}}, 3));
  const auto j = JsonOf("one.grd");
  ASSERT_EQ(j["populations"].size(), 1u);
  EXPECT_NEAR(j["populations"][0]["mean"].get<double>(), -250, 5);
  EXPECT_NEAR(j["populations"][0]["std"].get<double>(), 35, 5);
  EXPECT_TRUE(j["structure_thresholds"].is_null());
  ASSERT_EQ(RunReportTool("one.grd").status, 0);
  const std::string text = InterpretationText("one.pdf");
  EXPECT_NE(text.find("one population: no structure-specific threshold"), std::string::npos)
      << text;
  EXPECT_NEAR(NumberAfter(text, "mean"), j["populations"][0]["mean"].get<double>(), 0.5);

  const auto run = RunReportTool("--json --thresholds structure one.grd");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto fallback = nlohmann::json::parse(run.out)[0];
  EXPECT_EQ(fallback["thresholds"], nlohmann::json::array({-200, -350}));
  EXPECT_FALSE(fallback["thresholds_from_structure"].get<bool>());
  EXPECT_NE(run.err.find("one.grd: one population: no structure-specific threshold"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(RunReportTool("--json --strict --thresholds structure one.grd").status, 1);
}

TEST_F(AnalysisRun, SurveysFittedTogetherAreFirstShiftedToOneElectrode) {
  // The same steel read with two electrodes: the calomel survey reads 75 mV more positive.
  Rows cse = Mixture(40, 30, {{-150, 30, 0.7}, {-450, 40, 0.3}}, 11);
  Rows sce = cse;
  for (auto& row : sce) {
    for (double& v : row) v += 75;
  }
  test::WriteDsaaGrid("a.grd", cse);
  test::WriteDsaaGrid("b.grd", sce);
  std::ofstream("b.json") << R"({"electrode": "sce"})";
  const auto run = RunReportTool("--json --together a.grd b.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  const double a = json[0]["structure_thresholds"]["equal"].get<double>();
  const double b = json[1]["structure_thresholds"]["equal"].get<double>();
  EXPECT_NEAR(b - a, 75, 1e-6);
  // Twice the same readings: each survey's own fit is the joint one.
  EXPECT_NEAR(JsonOf("a.grd")["structure_thresholds"]["equal"].get<double>(), a, 5);
}

TEST_F(AnalysisRun, PercentilesAreThoseOfNumpy) {
  Rows rows = Mixture(9, 7, {{-300, 80, 1}}, 5);
  rows[2][3] = kMissing;
  rows[4][4] = 250;  // doubtful: beyond any potential of steel in concrete, and left out
  test::WriteDsaaGrid("p.grd", rows);
  const auto j = JsonOf("p.grd");
  // The grid's text holds each reading rounded as it was written; numpy gets the same.
  const auto grid = ReadSurveyGrid("p.grd");
  std::string values;
  for (double v : grid.Readings()) {
    if (v == 250) continue;
    std::ostringstream number;
    number.precision(17);
    number << v;
    values += (values.empty() ? "" : ",") + number.str();
  }
  const auto numpy = RunCommand(std::string("'") + HALFCELL_NUMPY_PYTHON +
                                "' -c 'import numpy; print(\" \".join(repr(float(v)) for v in "
                                "numpy.percentile([" +
                                values + "], [5, 10, 50, 90, 95])))'");
  ASSERT_EQ(numpy.status, 0) << numpy.err;
  std::istringstream expected(numpy.out);
  for (const char* key : {"5", "10", "50", "90", "95"}) {
    double value = 0;
    expected >> value;
    EXPECT_NEAR(j["percentiles"][key].get<double>(), value, 1e-9) << key;
  }
}

TEST_F(AnalysisRun, TheLargestGradientNamesItsCellsAsTheSurveyFileCountsThem) {
  struct Case {
    const char* name;
    Rows rows;
    double dx, dy;
    double max;
    nlohmann::json cells;
  };
  const double m = kMissing;
  const Case cases[] = {
      // A step of 200 mV between columns 2 and 3: the first row's pair is named.
      {"column step",
       {{-200, -200, -400, -400}, {-200, -200, -400, -400}},
       0.5,
       0.5,
       400,
       {{1, 2}, {1, 3}}},
      // Between rows 1 and 2, at a y spacing of 0.25 (x 0.5): 800 per unit.
      {"row step",
       {{-400, -400, -400}, {-200, -200, -200}, {-200, -200, -200}},
       0.5,
       0.25,
       800,
       {{1, 1}, {2, 1}}},
      // Across the missing cell -215 and -600 would be the steepest pair: none is taken there.
      {"beside a missing cell",
       {{-200, -215, m, -600, -590}, {-200, -215, m, -600, -590}},
       0.5,
       0.5,
       30,
       {{1, 1}, {1, 2}}},
      // A fault reading of -1200 mV is in no class: no gradient is taken to it either.
      {"beside a doubtful reading",
       {{-200, -215, -1200, -600, -590}, {-200, -215, -250, -600, -590}},
       0.5,
       0.5,
       700,
       {{2, 3}, {2, 4}}},
  };
  for (const Case& c : cases) {
    WriteGridAt("g.grd", c.rows, c.dx, c.dy);
    const auto j = JsonOf("g.grd");
    EXPECT_DOUBLE_EQ(j["gradient"]["max"].get<double>(), c.max) << c.name;
    EXPECT_EQ(j["gradient"]["cells"], c.cells) << c.name;
  }
}

TEST_F(AnalysisRun, AreasAreCountsTimesTheCellAndTheRepairOutlineGrowsByItsMargin) {
  const double m = kMissing;
  // 7 x 7 at 0.5 by 0.25: one active cell in the middle, two uncertain, one missing, one
  // doubtful, the rest unlikely.
  Rows rows(7, std::vector<double>(7, -100));
  rows[3][3] = -420;
  rows[0][0] = -260;
  rows[6][6] = -300;
  rows[1][5] = m;
  rows[5][1] = -1500;
  WriteGridAt("a.grd", rows, 0.5, 0.25);
  const auto j = JsonOf("a.grd");
  const std::map<std::string, double> counts = {
      {"likely", 1}, {"uncertain", 2}, {"unlikely", 44}, {"not_classified", 1}, {"missing", 1}};
  for (const auto& [key, count] : counts) {
    EXPECT_DOUBLE_EQ(j["areas"][key].get<double>(), count * 0.125) << key;
  }
  // The active cell's 0.5 x 0.25 grown by 0.5 on every side; the doubtful -1500 marks nothing.
  EXPECT_DOUBLE_EQ(j["repair_area"].get<double>(), 1.5 * 1.25);
  EXPECT_DOUBLE_EQ(j["repair_below"].get<double>(), -350);
  ASSERT_EQ(RunReportTool("a.grd").status, 0);
  const std::string page = InterpretationText("a.pdf");
  EXPECT_NE(page.find("Repair outline: 1.88 m² more negative than -350 mV"), std::string::npos)
      << page;
  EXPECT_NE(page.find("cells grown by 0.5 m"), std::string::npos) << page;
  EXPECT_TRUE(std::regex_search(page, std::regex("corrosion likely +0.125 m²"))) << page;
  // The overview of several surveys gives each one's areas.
  std::filesystem::copy_file("a.grd", "b.grd");
  ASSERT_EQ(RunReportTool("-o both.pdf a.grd b.grd").status, 0);
  EXPECT_NE(
      RunCommand("pdftotext -layout -f 1 -l 1 both.pdf -")
          .out.find("Areas of b.grd: unlikely 5.5 m², uncertain 0.25 m², likely 0.125 m², not "
                    "classified 0.125 m², missing 0.125 m²; repair outline 1.875 m²"),
      std::string::npos);
  // By a margin of its own and below a potential of its own: the two uncertain cells too, the
  // corner one clipped to the survey.
  const auto wider = JsonOf("--repair-below -250 --repair-margin 0.25 a.grd");
  EXPECT_DOUBLE_EQ(wider["repair_area"].get<double>(), 1.0 * 0.75 + 2 * (0.75 * 0.5));
}

// Each layer's feature count and the sum of its polygons' areas, as GDAL reads the file back.
struct ReadLayer {
  int features = 0;
  double area = 0;
  std::string srs;
};
std::map<std::string, ReadLayer> ReadVector(const std::string& path) {
  GDALAllRegister();
  std::map<std::string, ReadLayer> out;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << path;
  if (ds == nullptr) return out;
  for (int k = 0; k < GDALDatasetGetLayerCount(ds); ++k) {
    OGRLayerH layer = GDALDatasetGetLayer(ds, k);
    ReadLayer& l = out[OGR_L_GetName(layer)];
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
      char* wkt = nullptr;
      OSRExportToWkt(srs, &wkt);
      l.srs = wkt != nullptr ? wkt : "";
      CPLFree(wkt);
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      ++l.features;
      if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
        const auto type = wkbFlatten(OGR_G_GetGeometryType(g));
        if (type == wkbPolygon || type == wkbMultiPolygon) l.area += OGR_G_Area(g);
      }
      OGR_F_Destroy(f);
    }
  }
  GDALClose(ds);
  return out;
}

TEST_F(AnalysisRun, ExportsHoldThePagesContoursAndTheClassAreas) {
  // A smooth survey, so that the page draws every line it traces.
  Rows rows(16, std::vector<double>(24));
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 24; ++c) {
      rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          -150 - 320 * std::exp(-((c - 8) * (c - 8) + (r - 6) * (r - 6)) / 30.0);
    }
  }
  rows[5][7] = kMissing;
  WriteGridAt("deck.grd", rows, 0.5, 0.25);
  const auto run = RunReportTool("--json --export geojson,gpkg --export shp --export dxf deck.grd");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out)[0];
  double classified_area = 0;
  for (const char* key : {"unlikely", "uncertain", "likely", "not_classified"}) {
    classified_area += j["areas"][key].get<double>();
  }

  // The page's lines: the grid traced at every 50 mV and the thresholds.
  const SurveyGrid grid = ReadSurveyGrid("deck.grd");
  const auto levels =
      ContourLevels(j["min"].get<double>(), j["max"].get<double>(), 50, {-200, -350});
  const auto page_lines = static_cast<int>(TraceContours(grid, levels).size());
  ASSERT_GT(page_lines, 0);

  const std::map<std::string, std::map<std::string, ReadLayer>> layers = {
      {"geojson",
       {{"contours", ReadVector("deck-contours.geojson")["contours"]},
        {"classes", ReadVector("deck-classes.geojson")["classes"]},
        {"repair", ReadVector("deck-repair.geojson")["repair"]}}},
      {"shp",
       {{"contours", ReadVector("deck-contours.shp")["deck-contours"]},
        {"classes", ReadVector("deck-classes.shp")["deck-classes"]},
        {"repair", ReadVector("deck-repair.shp")["deck-repair"]}}},
      {"gpkg", ReadVector("deck.gpkg")},
  };
  for (const auto& [format, read] : layers) {
    EXPECT_EQ(read.at("contours").features, page_lines) << format;
    EXPECT_NEAR(read.at("classes").area, classified_area, classified_area * 0.001) << format;
    EXPECT_NEAR(read.at("repair").area, j["repair_area"].get<double>(),
                j["repair_area"].get<double>() * 0.001)
        << format;
    // No system given: a local one in the survey's units, never a geographic one. (GeoJSON
    // can name only a registered system, so it names none.)
    if (format != "geojson") {
      EXPECT_NE(read.at("classes").srs.find("LOCAL_CS"), std::string::npos) << format;
    }
  }
  EXPECT_TRUE(std::filesystem::exists("deck-classes.prj"));
  const auto dxf = ReadVector("deck.dxf");
  EXPECT_FALSE(dxf.empty());
  EXPECT_EQ(RunCommand("ogrinfo -ro -q deck.dxf").status, 0);
}

TEST_F(AnalysisRun, AnExportIsPutInPlaceWholeOrNotAtAll) {
  test::WriteDsaaGrid("s.grd", {{-100, -400}, {-250, -380}});
  // One of its names is taken by a directory: none of the survey's files is put in place.
  std::filesystem::create_directory("s-repair.geojson");
  const auto run = RunReportTool("--json --export geojson,gpkg s.grd");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("s-repair.geojson"), std::string::npos) << run.err;
  for (const char* name :
       {"s-contours.geojson", "s-classes.geojson", "s-worst.geojson", "s.gpkg"}) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(AnalysisRun, TheCoordinateSystemIsGivenOrRefused) {
  test::WriteDsaaGrid("s.grd", {{-100, -400}, {-250, -380}});
  ASSERT_EQ(RunReportTool("--json --export geojson --crs EPSG:25832 s.grd").status, 0);
  EXPECT_NE(ReadVector("s-classes.geojson")["classes"].srs.find("25832"), std::string::npos);
  // From the survey's sidecar as well.
  std::ofstream("s.json") << R"({"crs": "EPSG:31256"})";
  ASSERT_EQ(RunReportTool("--json --export gpkg s.grd").status, 0);
  EXPECT_NE(ReadVector("s.gpkg")["classes"].srs.find("31256"), std::string::npos);
  // Never a file's name or an address.
  std::ofstream("system.prj") << "LOCAL_CS[\"x\"]";
  for (const char* crs : {"system.prj", "EPSG:xyz", "http://example.invalid/crs"}) {
    const auto run =
        RunReportTool(std::string("--json --export geojson --crs '") + crs + "' s.grd");
    EXPECT_EQ(run.status, 2) << crs;
  }
  EXPECT_EQ(RunReportTool("--json --export kml s.grd").status, 2);
}

}  // namespace
}  // namespace halfcell::report
