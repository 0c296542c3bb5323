// The grid files are read by contouring tools; GDAL's DSAA reader stands in for them here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../textrec/memory_files.h"
#include "grid/convert.h"
#include "shell/failure.h"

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

class GdalInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCommand("gdalinfo --version").rfind("GDAL ", 0), 0u)
        << "gdalinfo (Debian package gdal-bin) is required for this test";
    char pattern[] = "/tmp/halfcell-gdal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(directory_);
    ResetErrorHandlingForTest();
  }
  // Converts a survey in memory and puts the grid file into the temporary directory.
  std::string GridOnDisk(const std::string& survey) {
    testing::MemoryFiles files;
    files.Contents("s.raw") = survey;
    ConvertSurvey("s");
    std::filesystem::path path = directory_ / "s.grd";
    std::ofstream(path, std::ios::binary) << files.Contents("s.grd");
    return path.string();
  }
  std::filesystem::path directory_;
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
