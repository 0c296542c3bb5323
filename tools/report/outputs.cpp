/*
 * Streams Cairo's drawing into a PrivateOutput, either as one PDF that grows page by page or as a
 * single SVG or PNG page. Cairo hands its bytes to WriteTo, and Check turns a failed status into
 * an exception. On both routes Commit comes last, after the surface has reported success. A
 * PdfReport takes its pages first and then one call of Finish; its destructor frees the Cairo
 * objects and does not commit.
 */
#include "tools/report/outputs.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <cmath>

#include "tools/report/layout.h"

namespace halfcell::report {
namespace {

cairo_status_t WriteTo(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<PrivateOutput*>(closure)->TryWrite(data, length) ? CAIRO_STATUS_SUCCESS
                                                                      : CAIRO_STATUS_WRITE_ERROR;
}

// The system's reason, kept by the output, says more than Cairo's "error while writing".
void Check(cairo_status_t status, PrivateOutput& out) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  if (status == CAIRO_STATUS_WRITE_ERROR) out.Commit();  // throws with the reason
  throw OutputError(out.target() + ": " + cairo_status_to_string(status));
}

}  // namespace

PdfReport::PdfReport(const std::string& path)
    : out_(std::make_unique<PrivateOutput>(path)),
      surface_(cairo_pdf_surface_create_for_stream(WriteTo, out_.get(), kPageWidth, kPageHeight)),
      cr_(cairo_create(surface_)) {
  // Cairo returns an object in an error state rather than null, so the status has to be asked for.
  // The destructor does not run for a constructor that throws, which is why both objects are
  // destroyed here before Check.
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    Check(status, *out_);
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "Half-cell potential survey");
}

PdfReport::~PdfReport() {
  cairo_destroy(cr_);
  // This may still write through WriteTo; out_ is alive until the destructor's body has ended.
  cairo_surface_destroy(surface_);
}

void PdfReport::EndPage() {
  // Undoes the cairo_save of the calling Add method, so that the next page starts from the default
  // state.
  cairo_restore(cr_);
  cairo_show_page(cr_);
  Check(cairo_status(cr_), *out_);
  pages_ += 1;
}

void PdfReport::AddPage(const SurveyPage& page) {
  cairo_save(cr_);
  DrawReportPage(cr_, page);
  EndPage();
}

void PdfReport::AddOverviewPage(const std::vector<OverviewRow>& rows, int index,
                                const std::string& scale_text, const std::string& thresholds_text,
                                const PageFooter& footer) {
  cairo_save(cr_);
  DrawOverviewPage(cr_, rows, index, scale_text, thresholds_text, footer);
  EndPage();
}

void PdfReport::Finish() {
  // Finishing writes the rest of the PDF, so the status must be read after this call and before
  // Commit.
  cairo_surface_finish(surface_);
  Check(cairo_surface_status(surface_), *out_);
  out_->Commit();
}

void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path) {
  PrivateOutput out(path);
  if (format == PageFormat::kPng) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(kPageWidth * kPngScale)),
        static_cast<int>(std::lround(kPageHeight * kPngScale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kPngScale, kPngScale);
    DrawReportPage(cr, page);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t written = drawn == CAIRO_STATUS_SUCCESS
                                       ? cairo_surface_write_to_png_stream(surface, WriteTo, &out)
                                       : drawn;
    // Check can throw, so the surface is freed first.
    cairo_surface_destroy(surface);
    Check(written, out);
    out.Commit();
    return;
  }
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(WriteTo, &out, kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  DrawReportPage(cr, page);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t written =
      drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_status(surface) : drawn;
  cairo_surface_destroy(surface);
  Check(written, out);
  out.Commit();
}

}  // namespace halfcell::report
