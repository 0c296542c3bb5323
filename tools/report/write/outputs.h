// The files a report is written to: one PDF with a page per survey (after an overview where
// there are several), or one SVG or PNG per survey, all drawn by page.h. Each is written
// privately and put in place whole through the file service (outputs_in_place.h). Failures
// throw OutputError naming the file.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "tools/report/draw/page.h"
#include "tools/report/options.h"
#include "tools/report/read/outputs_in_place.h"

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

// One page as its own SVG or PNG file: the survey's page, or its interpretation page.
using DrawPage = void (*)(cairo_t*, const SurveyPage&);
void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path,
                     DrawPage draw = DrawReportPage);

}  // namespace halfcell::report
