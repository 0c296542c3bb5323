// The pure parts of drawing on a real terminal: the renderer that turns the screen model into
// the bytes that bring the terminal up to date, and the line shown on a terminal too small for
// the screen. Neither touches a descriptor, so both are checked without a terminal. The raw
// mode the terminal is put in is built in devices/terminal_settings.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/terminal_console.h"

namespace halfcell::platform {

// Draws at the terminal's top-left, remembering what it drew so that an update carries only
// the cells that changed. Every cell byte goes out as its glyph; the only controls in the
// output are the renderer's own cursor, clear and mode sequences.
class TerminalRenderer {
 public:
  // kAscii for a terminal whose character set is not UTF-8: every byte outside 32-126 is
  // drawn as its ASCII stand-in, so no byte above 127 (C1 controls on an 8-bit terminal) is
  // ever sent.
  enum class Charset { kUtf8, kAscii };
  explicit TerminalRenderer(Charset charset = Charset::kUtf8) : charset_(charset) {}

  // "" when the model has not changed since the last update. The first update clears the
  // terminal and draws everything.
  std::string Update(const Screen& screen);
  // The next update is a first one again: the terminal may show anything now.
  void Invalidate() { drawn_once_ = false; }

 private:
  Charset charset_;
  bool drawn_once_ = false;
  std::uint64_t drawn_version_ = 0;
  std::array<std::array<std::uint8_t, kScreenColumns>, kScreenRows> drawn_{};
};

// The terminal cleared and one line that says it is too small, with its size.
std::string TooSmallMessage(int columns, int rows);

}  // namespace halfcell::platform
