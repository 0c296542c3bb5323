#include "tools/report/outputs.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/report/layout.h"

namespace halfcell::report {
namespace {

// Cairo says only that writing failed; the system's own reason is more use to the reader.
void Check(cairo_status_t status, const std::string& path) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  if (status == CAIRO_STATUS_WRITE_ERROR) {
    errno = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
      std::fclose(f);
    } else if (errno != 0) {
      throw OutputError(path + ": " + std::strerror(errno));
    }
  }
  throw OutputError(path + ": " + cairo_status_to_string(status));
}

}  // namespace

PdfReport::PdfReport(const std::string& path)
    : path_(path),
      surface_(cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight)),
      cr_(cairo_create(surface_)) {
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    Check(status, path);
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "Half-cell potential survey");
}

PdfReport::~PdfReport() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void PdfReport::AddPage(const SurveyPage& page) {
  cairo_save(cr_);
  DrawReportPage(cr_, page);
  cairo_restore(cr_);
  cairo_show_page(cr_);
  Check(cairo_status(cr_), path_);
  pages_ += 1;
}

void PdfReport::Finish() {
  cairo_surface_finish(surface_);
  Check(cairo_surface_status(surface_), path_);
}

void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path) {
  if (format == PageFormat::kPng) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(kPageWidth * kPngScale)),
        static_cast<int>(std::lround(kPageHeight * kPngScale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kPngScale, kPngScale);
    DrawReportPage(cr, page);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t written =
        drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png(surface, path.c_str()) : drawn;
    cairo_surface_destroy(surface);
    Check(written, path);
    return;
  }
  cairo_surface_t* surface = cairo_svg_surface_create(path.c_str(), kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  DrawReportPage(cr, page);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t written =
      drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_status(surface) : drawn;
  cairo_surface_destroy(surface);
  Check(written, path);
}

}  // namespace halfcell::report
