#include "support/program_state.h"

#include "grid/convert_survey.h"
#include "reception/reception.h"
#include "shell/console_operations.h"
#include "shell/failure.h"

namespace halfcell::test_support {

void ResetProgramState() {
  // The reception first: letting go of its capture file takes it off the open-file list.
  ResetReceptionForTest();
  ResetErrorHandlingForTest();
  ConvertOnlyFlag = 0;
  ResetConsoleForTest();
}

}  // namespace halfcell::test_support
