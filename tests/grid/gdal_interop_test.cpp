// The grid files are read by contouring tools; GDAL's DSAA reader stands in for them here. It
// reads the file the conversion wrote through the real file service.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_state.h"
#include "support/scratch_directory.h"
#include "survey/convert_survey.h"

namespace halfcell {
namespace {

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  if (status != 0) output += "\n[exit status " + std::to_string(status) + "]";
  return output;
}

class GdalInterop : public test_support::FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    ASSERT_EQ(RunCommand("gdalinfo --version").rfind("GDAL ", 0), 0u)
        << "gdalinfo (Debian package gdal-bin) is required for this test";
  }
  // Converts a survey put in the scratch directory and gives the path of its grid file.
  std::string GridOnDisk(const std::string& survey) {
    std::ofstream(scratch_.path() / "s.raw", std::ios::binary) << survey;
    ConvertSurvey("s");
    return (scratch_.path() / "s.grd").string();
  }
  test_support::ScratchDirectory scratch_;
};

TEST_F(GdalInterop, ExampleSizeRangeAndNodata) {
  std::string grd = GridOnDisk("-250\r\n-240\r\n-57296\r\n-57328\r\n-230\r\n-57328\r\n-57312\r\n");
  std::string info = RunCommand("gdalinfo -stats " + grd);
  EXPECT_NE(info.find("Driver: GSAG"), std::string::npos) << info;
  EXPECT_NE(info.find("Size is 3, 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Minimum=-250.000, Maximum=-230.000"), std::string::npos) << info;
  EXPECT_NE(info.find("NoData Value=1.70141e+38"), std::string::npos) << info;
  EXPECT_NE(info.find("STATISTICS_VALID_PERCENT=50"), std::string::npos) << info;
  // The survey's first row is the northern one: pixel (0, 0) is its first reading.
  EXPECT_EQ(RunCommand("gdallocationinfo -valonly " + grd + " 0 0"), "-250\n");
  EXPECT_EQ(RunCommand("gdallocationinfo -valonly " + grd + " 0 1"), "-230\n");
}

TEST_F(GdalInterop, LargestGrid) {
  std::string survey;
  for (int y = 1; y <= 127; ++y) {
    for (int x = 1; x <= 127; ++x) survey += std::to_string(-(x * 7 + y * 3)) + ".5\r\n";
    survey += "-57328\r\n";
  }
  std::string grd = GridOnDisk(survey);
  std::string info = RunCommand("gdalinfo -stats " + grd);
  EXPECT_NE(info.find("Size is 127, 127"), std::string::npos) << info;
  EXPECT_NE(info.find("Minimum=-1270.500, Maximum=-10.500"), std::string::npos) << info;
  EXPECT_NE(info.find("STATISTICS_VALID_PERCENT=100"), std::string::npos) << info;
}

}  // namespace
}  // namespace halfcell
