#include "reception/run_state.h"

#include "grid/records.h"
#include "platform/terminal_session.h"
#include "reception/reception.h"
#include "shell/console_operations.h"
#include "shell/failure.h"
#include "survey/split_capture.h"

namespace halfcell {

void ResetRunState() {
  // The reception first: letting go of its capture file takes it off the open-file list.
  Reception().CaptureFile.reset();
  Reception() = ReceptionState{};
  ResetSplit();
  ResetConversion();
  Failures() = FailureRecords{};
  ResetConsole();
  platform::ForgetNotedSignals();
}

}  // namespace halfcell
