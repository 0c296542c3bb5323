#include "tools/report/write/outputs.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/report/draw/layout.h"
#include "tools/report/draw/svg_surface_id.h"

namespace halfcell::report {
namespace {

constexpr std::size_t kPngChunk = std::size_t{256} * 1024;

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
// Unfiltered rows compress best here too: the white, the runs of a cell's colour and the rows
// repeated down a cell are matched as they are, where a filter's differences break the cells'
// runs into edges. The file is built in memory and written in one piece.
cairo_status_t EncodePng(cairo_surface_t* surface, std::string& bytes) {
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
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return CAIRO_STATUS_NO_MEMORY;
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep chunk, png_size_t length) {
        try {
          static_cast<std::string*>(png_get_io_ptr(p))
              ->append(reinterpret_cast<const char*>(chunk), length);
        } catch (const std::bad_alloc&) {
          png_error(p, "memory");
        }
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // Fewer, larger IDAT chunks: each one is a call and a checksum of its own.
  png_set_compression_buffer_size(png, kPngChunk);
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

// A PNG page drawn into the raster's pixels, encoded into `png`.
cairo_status_t DrawPng(const SurveyPage& page, DrawPage draw, PageRaster& raster,
                       std::string& png) {
  cairo_surface_t* surface = raster.Surface(static_cast<int>(std::lround(kPageWidth * kPngScale)),
                                            static_cast<int>(std::lround(kPageHeight * kPngScale)));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kPngScale, kPngScale);
  draw(cr, page);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  const cairo_status_t encoded = drawn == CAIRO_STATUS_SUCCESS ? EncodePng(surface, png) : drawn;
  cairo_surface_destroy(surface);
  return encoded;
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

PageRaster::PageRaster() = default;

cairo_surface_t* PageRaster::Surface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (pixels_.size() < bytes) {
    pixels_ = platform::MemoryBlock(bytes);
  }
  // As a new surface starts: every pixel black, whatever the last page left.
  std::memset(pixels_.data(), 0, bytes);
  return cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_RGB24, width, height,
                                             stride);
}

void WriteSinglePage(const SurveyPage& page, PageFormat format, const std::string& path,
                     PageRaster& raster, DrawPage draw) {
  PrivateOutput out(path);
  if (format == PageFormat::kPng) {
    std::string png;
    png.reserve(kPngChunk);
    Check(DrawPng(page, draw, raster, png), out);
    out.Write(png.data(), png.size());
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
