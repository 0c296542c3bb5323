// A PNG read back with Cairo's own reader holds exactly the pixels it was made of: a page on
// the first page of a raster and on every page after it, and an image of any size.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "tools/report/draw/layout.h"
#include "tools/report/write/outputs.h"
#include "tools/report/write/png_encoder.h"

namespace halfcell::report {
namespace {

// Colours that change from pixel to pixel across the whole page, antialiased lines and text:
// what no encoder gets right by luck.
void DrawBusyPage(cairo_t* cr, const SurveyPage&) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (int row = 0; row < 84; ++row) {
    for (int column = 0; column < 60; ++column) {
      const auto seed = static_cast<std::uint32_t>(row * 7919 + column * 104729);
      cairo_set_source_rgb(cr, (seed % 251) / 250.0, (seed % 241) / 240.0, (seed % 239) / 238.0);
      cairo_rectangle(cr, column * 9.9, row * 10.02, 7.3, 6.1);
      cairo_fill(cr);
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.7);
  for (int i = 0; i < 40; ++i) {
    cairo_move_to(cr, 3 + i * 14.5, 2);
    cairo_curve_to(cr, 300, 400 + i, 100 + i * 3, 600, kPageWidth - i * 7, kPageHeight - 3);
  }
  cairo_stroke(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  cairo_move_to(cr, 40, 420);
  cairo_show_text(cr, "Half-cell potential -350 mV");
}

// A page that leaves most of it as the surface starts.
void DrawOneSquare(cairo_t* cr, const SurveyPage&) {
  cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
  cairo_rectangle(cr, 100.5, 200.25, 50, 30);
  cairo_fill(cr);
}

// The pixels `draw` makes on a surface of its own.
cairo_surface_t* DrawnDirectly(DrawPage draw) {
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(kPageWidth * kPngScale)),
      static_cast<int>(std::lround(kPageHeight * kPngScale)));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kPngScale, kPngScale);
  draw(cr, SurveyPage{});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// How many pixels of the file differ from `expected`; -1 where it is no PNG of that size.
long DifferingPixels(const std::string& path, cairo_surface_t* expected) {
  cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
  long differing = -1;
  const int width = cairo_image_surface_get_width(expected);
  const int height = cairo_image_surface_get_height(expected);
  if (cairo_surface_status(read) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(read) == width &&
      cairo_image_surface_get_height(read) == height) {
    differing = 0;
    for (int y = 0; y < height; ++y) {
      const auto* a = reinterpret_cast<const std::uint32_t*>(
          cairo_image_surface_get_data(read) + y * cairo_image_surface_get_stride(read));
      const auto* b = reinterpret_cast<const std::uint32_t*>(
          cairo_image_surface_get_data(expected) + y * cairo_image_surface_get_stride(expected));
      for (int x = 0; x < width; ++x) differing += (a[x] & 0xffffff) != (b[x] & 0xffffff);
    }
  }
  cairo_surface_destroy(read);
  return differing;
}

TEST(PngPage, EveryPageOfARasterReadsBackAsTheSurfaceDrawnOnItsOwn) {
  test_support::ScratchDirectory scratch;
  cairo_surface_t* busy = DrawnDirectly(DrawBusyPage);
  cairo_surface_t* square = DrawnDirectly(DrawOneSquare);
  PageRaster raster;
  // The square after a busy page: nothing of the busy page may show through it.
  const struct {
    const char* file;
    DrawPage draw;
    cairo_surface_t* expected;
  } pages[] = {{"busy.png", DrawBusyPage, busy},
               {"square.png", DrawOneSquare, square},
               {"busy-again.png", DrawBusyPage, busy}};
  for (const auto& page : pages) {
    WriteSinglePage(SurveyPage{}, PageFormat::kPng, page.file, raster, page.draw);
    EXPECT_EQ(DifferingPixels(page.file, page.expected), 0) << page.file;
  }
  cairo_surface_destroy(busy);
  cairo_surface_destroy(square);
}

// Images of odd sizes, with padding after each row and a top byte that RGB24 leaves undefined,
// one encoder for all of them: larger, smaller and larger again.
TEST(PngPage, AnImageOfAnySizeAndStrideReadsBackPixelForPixel) {
  test_support::ScratchDirectory scratch;
  const struct {
    int width, height;
    std::size_t stride;
  } images[] = {{37, 23, 160}, {1, 1, 4}, {5, 3, 32}, {300, 2, 1200}};
  PngEncoder encoder;
  for (const auto& image : images) {
    std::vector<std::uint32_t> words(image.stride / 4 * static_cast<std::size_t>(image.height),
                                     0xDEADBEEF);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const auto i = static_cast<std::uint32_t>(y * image.width + x);
        words[static_cast<std::size_t>(y) * (image.stride / 4) + static_cast<std::size_t>(x)] =
            0xAB000000u | ((i * 2654435761u) & 0xFFFFFFu);
      }
    }
    const auto png = encoder.Encode(reinterpret_cast<const std::uint8_t*>(words.data()),
                                    image.width, image.height, image.stride);
    std::ofstream("image.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    cairo_surface_t* read = cairo_image_surface_create_from_png("image.png");
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS) << image.width;
    ASSERT_EQ(cairo_image_surface_get_width(read), image.width);
    ASSERT_EQ(cairo_image_surface_get_height(read), image.height);
    long differing = 0;
    for (int y = 0; y < image.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          cairo_image_surface_get_data(read) + y * cairo_image_surface_get_stride(read));
      for (int x = 0; x < image.width; ++x) {
        const std::uint32_t drawn =
            words[static_cast<std::size_t>(y) * (image.stride / 4) + static_cast<std::size_t>(x)];
        differing += (row[x] & 0xFFFFFFu) != (drawn & 0xFFFFFFu);
      }
    }
    EXPECT_EQ(differing, 0) << image.width << " x " << image.height;
    cairo_surface_destroy(read);
  }
}

}  // namespace
}  // namespace halfcell::report
