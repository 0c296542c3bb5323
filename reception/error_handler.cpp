// The reception's error handler, armed from the first port prompt to the end of the run: a
// drive that is not ready is retried after the user's key, a lost or damaged transmission and
// a full disk start the reception again, and any other number is shown before the run ends.
// A failure inside these steps is not handed back here: it ends the run through the report.
#include "reception/error_handler.h"

#include <string>
#include <string_view>

#include "devices/serial.h"
#include "ground/failure.h"
#include "platform/files.h"
#include "reception/events.h"
#include "reception/reception.h"
#include "reception/reception_face.h"
#include "shell/console_operations.h"
#include "shell/screen_channel.h"
#include "survey/split_capture.h"
#include "textrec/print.h"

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

// The transmission is whole in the capture; only the split failed. Deleting the capture, or
// asking for the transmission again, could lose the only copy: it stays, and the screen says
// where and how to split it again.
[[noreturn]] void KeepCaptureOfFailedSplit(const Failure& failure) {
  ClearScreen();
  std::string what(ErrorMessageText(failure.number));
  what.append(" in ").append(failure.where);
  WriteAt(12, 10, what);
  std::string where = Reception().capture_file_name;
  try {
    where = platform::Files().CurrentDirectory() + "/" + where;
  } catch (const Failure&) {
    // The name alone still says which file it is.
  }
  WriteAt(13, 10, "capture kept: " + where);
  WriteAt(14, 10, "split it again with: halfcell split " + Reception().capture_file_name);
  if (ReceptionFace* face = LineFace()) {
    std::string said(ErrorMessageText(failure.number));
    if (failure.where != nullptr) said.append(" (in ").append(failure.where).append(")");
    said += "; the capture is kept; split it again with: halfcell split " +
            Reception().capture_file_name;
    face->Failed(failure.number, said, false, where);
  }
  EndProgram(kFailedRunStatus);
}

// The device when the port's own call failed, else the capture (a pass that has created one).
std::string FailureConcerns() {
  if (InDeviceCall()) return platform::SerialDevicePath(Reception().PortNumber);
  return Reception().capture_file_name;
}

void DeleteCaptureFile() {
  // A failure before this pass created its capture file leaves nothing to delete.
  if (!Reception().capture_file_name.empty()) DeleteFile(Reception().capture_file_name);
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
      face->Failed(failure.number, "Drive not Ready", false, FailureConcerns());
      EndProgram(kFailedRunStatus);
    }
    PausePrompt();
    return;
  }
  // Asked before the port is let go.
  const std::string about = FailureConcerns();
  SwitchEventsOff();
  // The work that failed is abandoned: outputs half written must not replace good files.
  DiscardAllFiles();
  if (SplitInProgress()) KeepCaptureOfFailedSplit(failure);
  for (const RestartCase& restart : kRestartCases) {
    if (restart.number != failure.number) continue;
    ClearScreen();
    WriteAt(12, 10, restart.message);
    if (ReceptionFace* face = LineFace()) {
      face->Failed(failure.number, restart.message, true, about);
    }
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
    face->Failed(failure.number, ErrorMessageText(failure.number), false, about);
  }
  EndProgram(kFailedRunStatus);
}

}  // namespace halfcell
