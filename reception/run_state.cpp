#include "reception/run_state.h"

#include "devices/terminal_session.h"
#include "grid/records.h"
#include "ground/failure.h"
#include "platform/files.h"
#include "reception/reception.h"
#include "shell/console_operations.h"
#include "survey/split_capture.h"

namespace halfcell {

void ResetRunState() {
  // The reception first: its capture file is let go as it is replaced, through the file
  // service that holds it, and that takes it off the open-file list.
  Reception() = ReceptionState{};
  ResetSplit();
  Conversion() = ConversionRecords{};
  Failures() = FailureRecords{};
  ResetConsole();
  platform::ForgetNotedSignals();
  platform::ForgetSweeps();
}

}  // namespace halfcell
