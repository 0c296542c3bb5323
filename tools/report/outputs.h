// The files a report is written to: one PDF with a page per survey, or one SVG or PNG per
// survey, all drawn by DrawReportPage. Failures throw OutputError naming the file.
#pragma once

#include <cairo.h>

#include <stdexcept>
#include <string>

#include "tools/report/page.h"

namespace halfcell::report {

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class PageFormat { kPdf, kSvg, kPng };

// A PNG page is drawn at this many pixels per point (108 dpi).
inline constexpr double kPngScale = 1.5;

class PdfReport {
 public:
  explicit PdfReport(const std::string& path);
  ~PdfReport();
  PdfReport(const PdfReport&) = delete;
  PdfReport& operator=(const PdfReport&) = delete;
  void AddPage(const SurveyPage& page);
  int pages() const { return pages_; }
  // Finishes the file; a PDF that could not be written completely is reported here.
  void Finish();

 private:
  std::string path_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
  int pages_ = 0;
};

// One page as its own SVG or PNG file.
void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path);

}  // namespace halfcell::report
