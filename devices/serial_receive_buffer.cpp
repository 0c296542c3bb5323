/*
 * Keeps waiting characters in a ring described by head_ and count_: Deliver writes after the
 * newest, Take advances head_, and both split a copy that crosses the ring's end.
 */
#include "devices/serial_receive_buffer.h"

#include <algorithm>
#include <cstring>

namespace halfcell::platform {

void ReceiveBuffer::Deliver(const std::uint8_t* data, std::size_t size, bool line_error) {
  received_ += size;
  const std::size_t kept = std::min(size, ring_.size() - count_);
  if (kept < size) overflow_ = true;
  // At most two pieces: up to the end of the ring, and on from its start.
  const std::size_t tail = (head_ + count_) % ring_.size();
  // With head_ 500, count_ 10 and 5 bytes kept, tail is 510: 2 bytes go to 510-511, the other 3 to
  // 0-2.
  const std::size_t first = std::min(kept, ring_.size() - tail);
  if (kept > 0) {
    std::memcpy(ring_.data() + tail, data, first);
    std::memcpy(ring_.data(), data + first, kept - first);
  }
  count_ += kept;
  if (line_error) line_error_ = true;
}

void ReceiveBuffer::MarkGone() { gone_ = true; }

ErrorNumber ReceiveBuffer::TakeError() {
  if (line_error_ || gone_) {
    // gone_ stays set, so the device error repeats until Empty clears it.
    line_error_ = overflow_ = false;
    return err::kDeviceIoError;
  }
  if (overflow_) {
    overflow_ = false;
    return err::kBufferOverflow;
  }
  return 0;
}

std::string ReceiveBuffer::Take(std::size_t n) {
  const std::size_t first = std::min(n, ring_.size() - head_);
  std::string text(ring_.data() + head_, first);
  text.append(ring_.data(), n - first);
  head_ = (head_ + n) % ring_.size();
  // An n above count_ would wrap this unsigned count.
  count_ -= n;
  return text;
}

void ReceiveBuffer::Empty() {
  head_ = count_ = 0;
  line_error_ = overflow_ = gone_ = false;
}

}  // namespace halfcell::platform
