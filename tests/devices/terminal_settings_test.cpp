#include "devices/terminal_settings.h"

#include <gtest/gtest.h>

namespace halfcell::platform {
namespace {

// What a device may hold before the program touches it: a cooked console, or a serial line left
// by another program with parity, flow control and CR translation on.
termios Cooked() {
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | BRKINT | ISTRIP;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
  cooked.c_cflag = CS7 | PARENB | CREAD;
  return cooked;
}

TEST(RawTerminalSettings, KeysArriveOneByOneUnechoedWithCtrlCAsAKey) {
  const termios raw = RawTerminalSettings(Cooked());
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cflag & PARENB, 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

TEST(LoggerLineSettings, EightBitsNoParityOneStopAt1200) {
  termios left = Cooked();
  left.c_cflag |= CSTOPB | CRTSCTS;
  left.c_iflag |= IGNPAR | IGNBRK | IXOFF | IXANY | INLCR | IGNCR;
  left.c_lflag |= ECHOE | ECHOK | ECHONL;
  cfsetispeed(&left, B9600);
  cfsetospeed(&left, B9600);
  const termios line = LoggerLineSettings(left);
  EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B1200));
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B1200));
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // CLOCAL: no carrier is waited for; HUPCL: the lines drop when the port is let go.
  EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  EXPECT_EQ(line.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_cc[VMIN], 1);
  EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST(LoggerLineSettings, EveryByteIsPassedOnAndLineErrorsAreMarkedInTheData) {
  termios left = Cooked();
  left.c_iflag |= IGNPAR | IGNBRK | IXOFF | IXANY | INLCR | IGNCR | IMAXBEL;
  const termios line = LoggerLineSettings(left);
  // Nothing translated, stripped or taken as flow control.
  EXPECT_EQ(line.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL), 0u);
  // A framing error or a break must reach the mark decoder: not ignored, not a signal.
  EXPECT_EQ(line.c_iflag & (IGNPAR | IGNBRK | BRKINT), 0u);
  EXPECT_EQ(line.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
}

}  // namespace
}  // namespace halfcell::platform
