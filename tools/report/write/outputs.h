// The files a report is written to: one PDF with a page per survey (after an overview where
// there are several), or one SVG or PNG per survey, all drawn by page.h. Each is written
// privately and put in place whole through the file service (outputs_in_place.h). Failures
// throw ReportError naming the file.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/memory_block.h"
#include "tools/report/draw/page.h"
#include "tools/report/read/outputs_in_place.h"
#include "tools/report/write/page_format.h"
#include "tools/report/write/png_encoder.h"

namespace halfcell::report {

// A PNG page is drawn at this many pixels per point (108 dpi).
inline constexpr double kPngScale = 1.5;

// A PDF holds a survey's page, followed by its interpretation page where it has one.
class PdfReport {
 public:
  explicit PdfReport(const std::string& path);
  ~PdfReport();
  PdfReport(const PdfReport&) = delete;
  PdfReport& operator=(const PdfReport&) = delete;
  void AddPage(const SurveyPage& page);
  void AddOverviewPage(const std::vector<OverviewRow>& rows, int index,
                       const std::string& scale_text, const std::string& thresholds_text,
                       const PageFooter& footer);
  int pages() const { return pages_; }
  // Finishes the file and puts it in place; a PDF that could not be written completely is
  // reported here, and the old file stays.
  void Finish();

 private:
  void EndPage();
  std::unique_ptr<PrivateOutput> out_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
  int pages_ = 0;
};

// The pixels PNG pages are drawn into, kept from one page to the next: a page's 4.5 MB taken
// afresh would be faulted in 4 KiB at a time again for each page, which costs more than
// drawing most of it.
class PageRaster {
 public:
  PageRaster();
  // A surface of `width` x `height` over the raster's pixels, all black as a new one is; it is
  // valid until the next call.
  cairo_surface_t* Surface(int width, int height);
  // The PNG file of a surface that Surface gave, valid until the next call.
  std::span<const std::uint8_t> Encode(cairo_surface_t* surface);

 private:
  platform::MemoryBlock pixels_;
  PngEncoder png_;
};

// One page as its own SVG or PNG file: the survey's page, or its interpretation page. A PNG is
// drawn in `raster`.
using DrawPage = void (*)(cairo_t*, const SurveyPage&);
void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path,
                     PageRaster& raster, DrawPage draw = DrawReportPage);

}  // namespace halfcell::report
