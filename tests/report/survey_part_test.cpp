// A survey's part of a PDF or HTML report, as a worker of -j hands it to the parent: what
// decodes draws the page that the part drew before it was encoded, and bytes that are not a
// whole part (cut short, or with a count that nothing follows) decode to nothing.
#include "tools/report/survey_part.h"

#include <cairo-svg.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/report_support.h"
#include "support/scratch_directory.h"
#include "tools/report/draw/layout.h"
#include "tools/report/judged_survey.h"
#include "tools/report/options.h"

namespace halfcell::report {
namespace {

std::string Svg(const SurveyPage& page) {
  std::string svg;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &svg, kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  DrawReportPage(cr, page);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  // Cairo's own count of surfaces is no part of the page.
  const std::size_t at = svg.find("<g id=\"surface");
  if (at != std::string::npos) svg.erase(at, svg.find('>', at) - at);
  return svg;
}

class SurveyPartTest : public ::testing::Test {
 protected:
  SurveyPart Part(PageFormat format) {
    std::vector<std::vector<double>> rows(30, std::vector<double>(40));
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 40; ++c) rows[r][c] = -120 - 9.0 * r - (r * 7 + c * 13) % 60;
    }
    rows[3][4] = test::kMissing;
    test::WriteDsaaGrid("deck.grd", rows);
    Options o;
    o.format = format;
    o.files = {"deck.grd"};
    o.facts.structure = "Bridge 12";
    o.facts.notes = "dry, 12 degrees";
    int progress_lines = 0;
    Survey v = LoadAndJudge("deck.grd", o, progress_lines);
    return PartOf(std::move(v), o);
  }
  test_support::ScratchDirectory scratch_;
};

TEST_F(SurveyPartTest, WhatDecodesDrawsThePageThePartDrew) {
  for (PageFormat format : {PageFormat::kPdf, PageFormat::kHtml}) {
    const SurveyPart part = Part(format);
    const std::optional<SurveyPart> decoded = DecodePart(EncodePart(part));
    ASSERT_TRUE(decoded);
    const PageFooter footer{"halfcell-report test", 3, 7};
    EXPECT_TRUE(Svg(PageOf(*decoded, footer)) == Svg(PageOf(part, footer)));
    EXPECT_EQ(decoded->base, part.base);
    EXPECT_EQ(decoded->row.warnings, part.row.warnings);
    EXPECT_EQ(decoded->row.structure, part.row.structure);
    EXPECT_EQ(decoded->cells.cells.size(), part.cells.cells.size());
    EXPECT_EQ(decoded->doubt.most_negative, part.doubt.most_negative);
  }
}

TEST_F(SurveyPartTest, BytesThatAreNoWholePartDecodeToNothing) {
  const std::string bytes = EncodePart(Part(PageFormat::kPdf));
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() / 3, bytes.size() - 1}) {
    EXPECT_FALSE(DecodePart(bytes.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(DecodePart(bytes + "x"));
  // The first text's length made larger than everything after it.
  std::string huge = bytes;
  const std::uint64_t length = std::uint64_t{1} << 40;
  std::memcpy(huge.data(), &length, sizeof length);
  EXPECT_FALSE(DecodePart(huge));
}

}  // namespace
}  // namespace halfcell::report
