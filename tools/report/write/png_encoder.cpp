#include "tools/report/write/png_encoder.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

#include "tools/report/read/report_error.h"

namespace halfcell::report {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libdeflate's level 2 is both faster and smaller than its level 1 on a page: its longer
// matches end the runs of white and of a cell's colour in fewer steps.
constexpr int kLevel = 2;
// The signature, the IHDR chunk and the IDAT chunk's length and type come before the
// compressed image; the IDAT chunk's checksum and the IEND chunk after it.
constexpr std::size_t kHeaderData = 13;
constexpr std::size_t kHead = sizeof kSignature + 12 + kHeaderData + 8;
constexpr std::size_t kTail = 4 + 12;
constexpr std::size_t kMostChunk = 0x7FFFFFFF;

void PutBig32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// A chunk's length, type and checksum about the `length` bytes of data that follow `at` + 8.
void FrameChunk(std::uint8_t* at, const char* type, std::size_t length) {
  PutBig32(at, static_cast<std::uint32_t>(length));
  std::memcpy(at + 4, type, 4);
  PutBig32(at + 8 + length, libdeflate_crc32(0, at + 4, 4 + length));
}

// The rows as the PNG holds them: each a filter byte of 0 (none), then red, green and blue.
void UnfilteredRows(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                    std::uint8_t* out) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    *out++ = 0;
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + 4 * static_cast<std::size_t>(x), sizeof pixel);
      out[0] = static_cast<std::uint8_t>(pixel >> 16);
      out[1] = static_cast<std::uint8_t>(pixel >> 8);
      out[2] = static_cast<std::uint8_t>(pixel);
      out += 3;
    }
  }
}

}  // namespace

void PngEncoder::FreeCompressor::operator()(libdeflate_compressor* c) const {
  libdeflate_free_compressor(c);
}

PngEncoder::PngEncoder() : compressor_(libdeflate_alloc_compressor(kLevel)) {
  if (!compressor_) throw std::bad_alloc();
}

PngEncoder::~PngEncoder() = default;

std::span<const std::uint8_t> PngEncoder::Encode(const std::uint8_t* pixels, int width, int height,
                                                 std::size_t stride) {
  const std::size_t raw =
      (1 + 3 * static_cast<std::size_t>(width)) * static_cast<std::size_t>(height);
  if (rows_.size() < raw) rows_ = platform::MemoryBlock(raw);
  UnfilteredRows(pixels, width, height, stride, rows_.data());
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), raw);
  if (file_.size() < kHead + bound + kTail) file_ = platform::MemoryBlock(kHead + bound + kTail);
  std::uint8_t* file = file_.data();
  const std::size_t compressed =
      libdeflate_zlib_compress(compressor_.get(), rows_.data(), raw, file + kHead, bound);
  if (compressed == 0 || compressed > kMostChunk) {
    throw ReportError("the image is too large for a PNG chunk");
  }
  std::memcpy(file, kSignature, sizeof kSignature);
  std::uint8_t* header = file + sizeof kSignature;
  PutBig32(header + 8, static_cast<std::uint32_t>(width));
  PutBig32(header + 12, static_cast<std::uint32_t>(height));
  // 8 bits a sample, RGB; deflate, the adaptive filters' method, no interlace.
  const std::uint8_t layout[5] = {8, 2, 0, 0, 0};
  std::memcpy(header + 16, layout, sizeof layout);
  FrameChunk(header, "IHDR", kHeaderData);
  std::uint8_t* data = file + kHead - 8;
  FrameChunk(data, "IDAT", compressed);
  FrameChunk(data + 12 + compressed, "IEND", 0);
  return {file, kHead + compressed + kTail};
}

}  // namespace halfcell::report
