/*
 * Installs the fake clock, keyboard and console for one test and undoes it in reverse order, so
 * that both ResetConsole calls run with the fakes in place.
 */
#include "support/fake_console.h"

#include "ground/failure.h"
#include "shell/console_operations.h"
#include "shell/fatal_report.h"

namespace halfcell::test_support {

ConsoleFakes::ConsoleFakes() {
  platform::UseClock(&clock);
  platform::UseKeyboard(&keyboard);
  platform::UseConsole(&console);
  ResetConsole();
  WireFatalErrorReport(FatalErrorReport);
}

ConsoleFakes::~ConsoleFakes() {
  WireFatalErrorReport(nullptr);
  ResetConsole();
  platform::UseConsole(nullptr);
  platform::UseKeyboard(nullptr);
  platform::UseClock(nullptr);
}

}  // namespace halfcell::test_support
