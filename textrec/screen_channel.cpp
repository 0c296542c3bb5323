/*
 * Lets the print rule write to the screen through an adapter that keeps no state of its own.
 */
#include "textrec/screen_channel.h"

#include "platform/console.h"
#include "shell/console.h"

namespace halfcell {
namespace {

class ScreenPrintChannel : public PrintChannel {
 public:
  // Cursor columns count from 1, print columns from 0: cursor 15 gives 14, a zone start.
  int PrintColumn() const override { return TheScreen().CursorColumn() - 1; }
  int LineWidth() const override { return platform::kScreenColumns; }
  void PutChar(std::uint8_t character) override { TheScreen().Put(character); }
  void PutLineEnd() override { TheScreen().LineEnd(); }
};

}  // namespace

PrintChannel& ScreenChannel() {
  // Built on the first call, then shared.
  static ScreenPrintChannel channel;
  return channel;
}

}  // namespace halfcell
