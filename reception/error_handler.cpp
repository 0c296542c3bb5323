// The reception's error handler, armed from the first port prompt to the end of the run: a
// drive that is not ready is retried after the user's key, a lost or damaged transmission and
// a full disk start the reception again, and any other number is shown before the run ends.
// A failure inside these steps is not handed back here: it ends the run through the report.
#include "reception/error_handler.h"

#include <string_view>

#include "reception/events.h"
#include "reception/reception.h"
#include "reception/reception_face.h"
#include "shell/console_operations.h"
#include "shell/failure.h"
#include "textrec/print.h"
#include "textrec/screen_channel.h"

namespace halfcell {
namespace {

// The reception starts again after these, once the capture is deleted.
struct RestartCase {
  ErrorNumber number;
  std::string_view message;
  bool pause_before_delete;
};

constexpr RestartCase kRestartCases[] = {
    {err::kBufferOverflow, "Communications buffer overflow Re transmit", false},
    {err::kDiskFull, " DISC FULL replace and Re transmit", false},
    {err::kDeviceIoError, "Device Error Re transmit ", true},
};

void DeleteCaptureFile() {
  // A failure before this pass created its capture file leaves nothing to delete.
  if (!Reception().CaptureFileName.empty()) DeleteFile(Reception().CaptureFileName);
}

}  // namespace

void ReceptionErrorHandler(const Failure& failure) {
  StepScope step("ReceptionErrorHandler");
  if (failure.number == err::kDiskNotReady) {
    ClearScreen();
    WriteAt(12, 10, "Drive not Ready ");
    WriteAt(13, 10, "Remedy : insert disc or close drive door");
    if (ReceptionFace* face = LineFace()) {
      // Nobody is there to put the disc in: the retry would never end.
      SwitchEventsOff();
      DiscardAllFiles();
      face->Failed(failure.number, "Drive not Ready", false);
      EndProgram(kFailedRunStatus);
    }
    PausePrompt();
    return;
  }
  SwitchEventsOff();
  // The work that failed is abandoned: outputs half written must not replace good files.
  DiscardAllFiles();
  for (const RestartCase& restart : kRestartCases) {
    if (restart.number != failure.number) continue;
    ClearScreen();
    WriteAt(12, 10, restart.message);
    if (ReceptionFace* face = LineFace()) face->Failed(failure.number, restart.message, true);
    if (restart.pause_before_delete) {
      PausePrompt();
      DeleteCaptureFile();
    } else {
      DeleteCaptureFile();
      PausePrompt();
    }
    throw ReceptionRestart{};
  }
  PrintInteger(ScreenChannel(), failure.number, Separator::kLineEnd);
  if (ReceptionFace* face = LineFace()) {
    face->Failed(failure.number, ErrorMessageText(failure.number), false);
  }
  EndProgram(kFailedRunStatus);
}

}  // namespace halfcell
