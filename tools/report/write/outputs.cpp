#include "tools/report/write/outputs.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/svg_surface_id.h"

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

// The PNG of an RGB24 surface, compressed for speed: a page is mostly white, and zlib's fastest
// level makes it hardly larger while taking a fraction of the time of cairo's own writer.
cairo_status_t WritePng(cairo_surface_t* surface, PrivateOutput& out) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return CAIRO_STATUS_NO_MEMORY;
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // Read after a longjmp: volatile, so that its value is the one last stored.
  volatile bool written = true;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return written ? CAIRO_STATUS_NO_MEMORY : CAIRO_STATUS_WRITE_ERROR;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep bytes, png_size_t length) {
        if (!static_cast<PrivateOutput*>(png_get_io_ptr(p))->TryWrite(bytes, length)) {
          png_error(p, "write");
        }
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  written = false;  // from here a longjmp is a failed write
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const auto* pixels =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      row[3 * x] = static_cast<unsigned char>(pixels[x] >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(pixels[x] >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(pixels[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

PdfReport::PdfReport(const std::string& path)
    : out_(std::make_unique<PrivateOutput>(path)),
      surface_(cairo_pdf_surface_create_for_stream(WriteTo, out_.get(), kPageWidth, kPageHeight)),
      cr_(cairo_create(surface_)) {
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
  cairo_surface_destroy(surface_);
}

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
  cairo_surface_finish(surface_);
  Check(cairo_surface_status(surface_), *out_);
  out_->Commit();
}

void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path,
                     DrawPage draw) {
  PrivateOutput out(path);
  if (format == PageFormat::kPng) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(kPageWidth * kPngScale)),
        static_cast<int>(std::lround(kPageHeight * kPngScale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kPngScale, kPngScale);
    draw(cr, page);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t written = drawn == CAIRO_STATUS_SUCCESS ? WritePng(surface, out) : drawn;
    cairo_surface_destroy(surface);
    Check(written, out);
    out.Commit();
    return;
  }
  std::string svg;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &svg, kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  draw(cr, page);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t written =
      drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_status(surface) : drawn;
  cairo_surface_destroy(surface);
  Check(written, out);
  WithOwnSurfaceId(svg);
  out.Write(svg.data(), svg.size());
  out.Commit();
}

}  // namespace halfcell::report
