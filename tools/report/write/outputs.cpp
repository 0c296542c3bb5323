/*
 * Turns drawn survey pages into PDF, SVG or PNG output through Cairo. For a PDF, Cairo streams
 * bytes to WriteTo as it goes, and a failed write comes back as a status that Check turns into an
 * exception. SVG and PNG are built whole in memory and written in one go. Both routes end in
 * Commit, which comes after the statuses have been checked.
 */
#include "tools/report/write/outputs.h"

#include <cairo-pdf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/svg_surface_id.h"

namespace halfcell::report {
namespace {

// Failure is reported by status because an exception must not unwind through Cairo's C frames;
// Cairo keeps the error for a later Check.
cairo_status_t WriteTo(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<PrivateOutput*>(closure)->TryWrite(data, length) ? CAIRO_STATUS_SUCCESS
                                                                      : CAIRO_STATUS_WRITE_ERROR;
}

// The system's reason, kept by the output, says more than Cairo's "error while writing".
void Check(cairo_status_t status, PrivateOutput& out) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  if (status == CAIRO_STATUS_WRITE_ERROR) out.Commit();  // throws with the reason
  throw ReportError(out.target() + ": " + cairo_status_to_string(status));
}

// A PNG page drawn into the raster's pixels and encoded there.
std::span<const std::uint8_t> DrawPng(const SurveyPage& page, DrawPage draw, PageRaster& raster,
                                      PrivateOutput& out) {
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      raster.Surface(static_cast<int>(std::lround(kPageWidth * kPngScale)),
                     static_cast<int>(std::lround(kPageHeight * kPngScale))),
      cairo_surface_destroy);
  {
    // The context is gone at the end of this block, before the pixels are read. Its status also
    // shows a surface that could not be created.
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                                cairo_destroy);
    cairo_scale(cr.get(), kPngScale, kPngScale);
    draw(cr.get(), page);
    Check(cairo_status(cr.get()), out);
  }
  // Cairo may hold back drawing, so it is flushed before the pixels are read directly. The
  // returned bytes belong to the raster's encoder and outlive the surface.
  cairo_surface_flush(surface.get());
  return raster.Encode(surface.get());
}

}  // namespace

PdfReport::PdfReport(const std::string& path)
    : out_(std::make_unique<PrivateOutput>(path)),
      surface_(cairo_pdf_surface_create_for_stream(WriteTo, out_.get(), kPageWidth, kPageHeight)),
      cr_(cairo_create(surface_)) {
  // A constructor that throws gets no destructor call, so both handles are released here by hand,
  // while out_ still exists for anything Cairo writes.
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    Check(status, *out_);
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "Half-cell potential survey");
}

// Destroying an unfinished surface can still write, which works because out_ is a member and goes
// only after this body.
PdfReport::~PdfReport() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// Closes the cairo_save each caller makes before drawing, so one page's scale or clip can't reach
// the next. The count rises only once the status has passed.
void PdfReport::EndPage() {
  cairo_restore(cr_);
  cairo_show_page(cr_);
  Check(cairo_status(cr_), *out_);
  pages_ += 1;
}

void PdfReport::AddPage(const SurveyPage& page) {
  cairo_save(cr_);
  DrawReportPage(cr_, page);
  EndPage();
  if (page.interpretation) {
    cairo_save(cr_);
    DrawInterpretationPage(cr_, page);
    EndPage();
  }
}

void PdfReport::AddOverviewPage(const std::vector<OverviewRow>& rows, int index,
                                const std::string& scale_text, const std::string& thresholds_text,
                                const PageFooter& footer) {
  cairo_save(cr_);
  DrawOverviewPage(cr_, rows, index, scale_text, thresholds_text, footer);
  EndPage();
}

void PdfReport::Finish() {
  // Finishing writes the rest of the PDF through WriteTo, so the status is read afterwards; no
  // page can be added from here on.
  cairo_surface_finish(surface_);
  Check(cairo_surface_status(surface_), *out_);
  out_->Commit();
}

PageRaster::PageRaster() = default;

cairo_surface_t* PageRaster::Surface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // The block only grows, so a smaller page uses its front part. 100 x 50 pixels at 4 bytes each
  // need a stride of 400 and 20000 bytes.
  if (pixels_.size() < bytes) {
    pixels_ = platform::MemoryBlock(bytes);
  }
  // As a new surface starts: every pixel black, whatever the last page left.
  std::memset(pixels_.data(), 0, bytes);
  return cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_RGB24, width, height,
                                             stride);
}

std::span<const std::uint8_t> PageRaster::Encode(cairo_surface_t* surface) {
  return png_.Encode(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                     cairo_image_surface_get_height(surface),
                     static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
}

void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path,
                     PageRaster& raster, DrawPage draw) {
  PrivateOutput out(path);
  if (format == PageFormat::kPng) {
    const std::span<const std::uint8_t> png = DrawPng(page, draw, raster, out);
    out.Write(png.data(), png.size());
    out.Commit();
    return;
  }
  // Every format but kPng comes here and yields SVG.
  std::string svg;
  Check(DrawSvg(
            kPageWidth, kPageHeight, [&](cairo_t* cr) { draw(cr, page); }, svg),
        out);
  out.Write(svg.data(), svg.size());
  out.Commit();
}

}  // namespace halfcell::report
