// The termios settings of the two terminal devices the program drives, built as values from the
// settings found on the device, so that they are checked without one: the console in raw mode,
// and the serial line to the logger. Applying and restoring them is the callers' business
// (devices/terminal_session.cpp, devices/serial.cpp).
#pragma once

#include <termios.h>

namespace halfcell::platform {

// No echo, no line editing, no signals from Ctrl+C or Ctrl+\ (they arrive as keys), no CR to
// LF or flow control on input, no output processing (the renderer positions explicitly),
// reads return as soon as one byte is there.
termios RawTerminalSettings(const termios& saved);

// The logger link: 1200 bit/s, 8 data bits, no parity, 1 stop bit, no handshake lines waited
// for, every byte passed through untranslated. INPCK and PARMRK with IGNPAR, IGNBRK, BRKINT and
// ISTRIP off keep line errors in the data: raw settings without them let the kernel throw the
// error flags away.
termios LoggerLineSettings(termios settings);

}  // namespace halfcell::platform
