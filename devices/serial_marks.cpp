// The decoder of the kernel's parity-mark stream (PARMRK). It is pure so that line errors,
// which a pseudo-terminal cannot produce, are checked on byte streams.
#include <cstring>

#include "devices/serial.h"

namespace halfcell::platform {

LineMarkDecoder::Block LineMarkDecoder::Decode(const std::uint8_t* in, std::size_t size,
                                               std::uint8_t* out) {
  Block block{0, false};
  for (std::size_t i = 0; i < size; ++i) {
    if (state_ == State::kData) {
      // The bytes up to the next mark are data as they stand.
      const void* mark = std::memchr(in + i, 0xFF, size - i);
      const std::size_t run =
          mark != nullptr
              ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - in) - i
              : size - i;
      std::memcpy(out + block.size, in + i, run);
      block.size += run;
      i += run;
      if (i == size) break;
    }
    const std::uint8_t byte = in[i];
    switch (state_) {
      case State::kData:
        if (byte == 0xFF) {
          state_ = State::kAfterMark;
        } else {
          out[block.size++] = byte;
        }
        break;
      case State::kAfterMark:
        if (byte == 0x00) {
          state_ = State::kAfterMarkZero;
          break;
        }
        // The kernel doubles every real FF, so anything else after a lone FF cannot come
        // from it; keeping both bytes loses nothing should a driver do it anyway.
        out[block.size++] = 0xFF;
        if (byte != 0xFF) out[block.size++] = byte;
        state_ = State::kData;
        break;
      case State::kAfterMarkZero:
        // FF 00 00 is a break, FF 00 x a character spoilt by a framing or parity error:
        // either way the character is no data and the line has failed.
        block.line_error = true;
        state_ = State::kData;
        break;
    }
  }
  return block;
}

}  // namespace halfcell::platform
