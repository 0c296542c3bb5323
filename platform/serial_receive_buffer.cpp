/*
 * Keeps received characters in a ring, oldest at head_, beside error flags that outlast the
 * delivery that set them.
 */
#include "platform/serial_receive_buffer.h"

namespace halfcell::platform {

void ReceiveBuffer::Deliver(const std::uint8_t* data, std::size_t size, bool line_error) {
  // Characters dropped below count too, and Empty does not reset this.
  received_ += size;
  for (std::size_t i = 0; i < size; ++i) {
    if (count_ == ring_.size()) {
      overflow_ = true;
      break;
    }
    ring_[(head_ + count_) % ring_.size()] = static_cast<char>(data[i]);
    ++count_;
  }
  if (line_error) line_error_ = true;
}

void ReceiveBuffer::MarkGone() { gone_ = true; }

ErrorNumber ReceiveBuffer::TakeError() {
  if (line_error_ || gone_) {
    // gone_ stays set, so this error repeats until Empty.
    line_error_ = overflow_ = false;
    return err::kDeviceIoError;
  }
  if (overflow_) {
    overflow_ = false;
    return err::kBufferOverflow;
  }
  return 0;
}

// Needs n at most count_; with 512 slots, head_ 510 and n 4 leave head_ at 2.
std::string ReceiveBuffer::Take(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = ring_[(head_ + i) % ring_.size()];
  head_ = (head_ + n) % ring_.size();
  count_ -= n;
  return text;
}

void ReceiveBuffer::Empty() {
  head_ = count_ = 0;
  line_error_ = overflow_ = gone_ = false;
}

}  // namespace halfcell::platform
