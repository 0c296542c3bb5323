#include "shell/screen_channel.h"

#include "devices/terminal_console.h"
#include "shell/console_operations.h"

namespace halfcell {
namespace {

class ScreenPrintChannel : public PrintChannel {
 public:
  int PrintColumn() const override { return TheScreen().CursorColumn() - 1; }
  int LineWidth() const override { return platform::kScreenColumns; }
  void PutChar(std::uint8_t character) override { TheScreen().Put(character); }
  // Through the console, so that a line printed here reaches the terminal like any other.
  void PutLineEnd() override { ScreenLineEnd(); }
};

}  // namespace

PrintChannel& ScreenChannel() {
  static ScreenPrintChannel channel;
  return channel;
}

}  // namespace halfcell
