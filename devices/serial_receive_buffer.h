// The 512-character receive buffer between the serial line and the main flow, with the line's
// error notes. The port delivers what the line brought into it and the main flow takes from
// it; the buffer itself knows nothing of descriptors, so its rules (what an overflow drops,
// which error is met first) are checked without a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/serial.h"
#include "ground/errors.h"

namespace halfcell::platform {

class ReceiveBuffer {
 public:
  // Takes in what the line delivered. A character that finds 512 waiting is dropped, with the
  // rest of the block, and an overflow is noted; `line_error` notes a line error.
  void Deliver(const std::uint8_t* data, std::size_t size, bool line_error);
  // The device went away: from now on every take of an error meets 57.
  void MarkGone();

  std::size_t Count() const { return count_; }
  // True while characters or an error wait.
  bool Waiting() const { return count_ > 0 || line_error_ || overflow_ || gone_; }
  // Data characters delivered since the buffer was made, kept or dropped.
  std::uint64_t Received() const { return received_; }

  // The error a read must meet before any character, cleared as it is taken, or 0. A line
  // error (or a device gone) comes before an overflow and clears the overflow with it: the
  // line error already says that characters were lost.
  ErrorNumber TakeError();
  // The oldest n characters; n is at most Count().
  std::string Take(std::size_t n);
  // Drops the characters and the error notes; the received count stays.
  void Empty();

 private:
  std::array<char, kReceiveBufferSize> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool line_error_ = false;
  bool overflow_ = false;
  bool gone_ = false;
  std::uint64_t received_ = 0;
};

}  // namespace halfcell::platform
