// A page's pixels as a PNG file: 8-bit RGB, every row unfiltered, the image data one IDAT
// chunk compressed whole by libdeflate, which GDAL has loaded already. A page is mostly white,
// with runs of a cell's colour repeated row after row down the cell: matched as they stand,
// they compress best unfiltered, and compressing the image in one piece, with its checksums
// done in SIMD, takes about two thirds of what zlib takes row by row at its fastest level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/memory_block.h"

struct libdeflate_compressor;

namespace halfcell::report {

class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The file of an image of `width` x `height` pixels (each at least 1), its rows `stride`
  // bytes apart from `pixels` on, each pixel a 32-bit word in the machine's order holding
  // red, green and blue in its low 24 bits, high to low (Cairo's RGB24). The bytes are the
  // encoder's until its next call. Throws std::bad_alloc, or ReportError for an image larger
  // than one chunk can hold.
  std::span<const std::uint8_t> Encode(const std::uint8_t* pixels, int width, int height,
                                       std::size_t stride);

 private:
  struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const;
  };
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
  // Kept from one image to the next: taken afresh, their megabytes would be faulted in again.
  platform::MemoryBlock rows_;
  platform::MemoryBlock file_;
};

}  // namespace halfcell::report
