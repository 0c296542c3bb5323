#include "support/fake_console.h"

#include "shell/console.h"

namespace halfcell::test_support {

ConsoleFakes::ConsoleFakes() {
  platform::UseClock(&clock);
  platform::UseKeyboard(&keyboard);
  platform::UseConsole(&console);
  ResetConsoleForTest();
}

ConsoleFakes::~ConsoleFakes() {
  ResetConsoleForTest();
  platform::UseConsole(nullptr);
  platform::UseKeyboard(nullptr);
  platform::UseClock(nullptr);
}

}  // namespace halfcell::test_support
