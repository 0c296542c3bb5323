#include "shell/fatal_report.h"

#include <string>

#include "ground/failure.h"
#include "ground/keys.h"
#include "platform/clock.h"
#include "shell/console_operations.h"

namespace halfcell {
namespace {

// Long enough for keys already on their way to arrive, so that they are discarded and the
// wait takes a key typed after the report was seen.
constexpr int kReportDelayMs = 200;

}  // namespace

void FatalErrorReport(const Failure& failure) {
  ScreenLineEnd();
  std::string line(ErrorMessageText(failure.number));
  line += " in ";
  line += failure.where != nullptr ? failure.where : CurrentStep();
  WriteText(line, Ending::kLineEnd);
  FinishFatalReport(kFailedRunStatus);
}

void FinishFatalReport(int exit_status) {
  DiscardAllFiles();
  if (!ConsoleRedirected()) {
    ScreenLineEnd();
    WriteText("Hit any key to return to system", Ending::kNone);
    // The run is over: no service point will come, so a trapped key (F1, Esc) must be free
    // to end this wait like any other.
    KeyTrapOff(platform::trap::kF1);
    for (int trap = platform::trap::kFirstDefinable; trap <= platform::trap::kLast; ++trap) {
      KeyTrapOff(trap);
    }
    PresentScreen();
    platform::TheClock().SleepMs(kReportDelayMs);
    DiscardTypeahead();
    WaitForAnyKey();
    ScreenLineEnd();
  }
  throw ProgramExit{exit_status};
}

}  // namespace halfcell
