// Menu option 1 from the port prompt to the split: the restart loop, the port choice and the
// set-up of the link, the capture file and the abort keys.

#include "reception/reception.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "devices/terminal_session.h"
#include "ground/failure.h"
#include "ground/keys.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "reception/error_handler.h"
#include "reception/events.h"
#include "reception/reception_face.h"
#include "reception/waiting_states.h"
#include "shell/console_operations.h"
#include "shell/screen_channel.h"
#include "survey/split_capture.h"
#include "textrec/print.h"

namespace halfcell {
namespace {

ReceptionState reception_state;

namespace trap = platform::trap;

constexpr int kSecondsPerDay = 24 * 60 * 60;

}  // namespace

ReceptionState& Reception() { return reception_state; }

std::string CaptureFileNameAt(double seconds_since_midnight, int suffix) {
  long total = static_cast<long>(std::floor(seconds_since_midnight + 0.5));
  total = ((total % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  char name[32];
  std::snprintf(name, sizeof name, "%02ld_%02ld_%02ld", total / 3600, total / 60 % 60, total % 60);
  std::string text(name);
  if (suffix > 1) text.append("-").append(std::to_string(suffix));
  return text.append(".tmp");
}

void PortSelection() {
  StepScope step("PortSelection");
  ArmErrorHandler(ReceptionErrorHandler);
  ClearScreen();
  WriteAt(12, 10, "Select Communications port 1 or 2");
  if (ReceptionFace* face = LineFace()) {
    Reception().PortNumber = face->Port();
  } else {
    Reception().PortNumber = WaitForAnyKey() == "2" ? 2 : 1;
  }
}

void LinkSetup() {
  StepScope step("LinkSetup");
  ReceptionState& state = Reception();
  KeyTrapDefine(trap::kCapsLockEsc, platform::kCapsLockBit, platform::scan::kEsc);
  KeyTrapDefine(trap::kEsc, 0, platform::scan::kEsc);
  for (int abort_key : kAbortKeyTraps) KeyTrapSetRoutine(abort_key, AbortReception);

  MoveCursor(12, 10);
  PrintString(ScreenChannel(), "Port ", Separator::kJoin);
  PrintNumber(ScreenChannel(), static_cast<float>(state.PortNumber), Separator::kJoin);
  PrintString(ScreenChannel(), " Selected                      ", Separator::kLineEnd);

  state.ReceptionAborted = false;
  state.EndReceived = false;
  state.capture_file_name.clear();
  state.CaptureFile.reset();

  OpenSerialLink(state.PortNumber);

  // A capture kept from an earlier run, or another reception's in the same second, is never
  // replaced: this one takes the next free suffix. Another program may take a name between
  // the look and the create; the create then refuses it and the next suffix is tried.
  const double now = platform::TheClock().SecondsSinceMidnight();
  int suffix = 1;
  while (!state.CaptureFile) {
    std::string name = CaptureFileNameAt(now, suffix++);
    if (Perform(&platform::FileService::Exists, platform::Files(), name)) continue;
    WriteAt(12, 10, "Creating temporary file " + name, Ending::kNone);
    WriteText(std::string(21, ' '), Ending::kLineEnd);
    // What arrived must be on disk at its name even if the run ends half-way.
    state.CaptureFile = OutputFile::CreateNewInPlace(name);
    state.capture_file_name = name;
  }

  SerialEventSetRoutine(ReadStartCharacter);
  for (int abort_key : kAbortKeyTraps) KeyTrapOn(abort_key);
}

void ReceiveFromLogger() {
  for (;;) {
    try {
      try {
        PortSelection();
        LinkSetup();
        WaitingForStart();
        SkippingStartRun();
        Capturing();
        SplitCapture(Reception().capture_file_name);
      } catch (const Failure& failure) {
        // Failures of platform operations were answered where they happened; what arrives
        // here came from a step with nothing to repeat.
        HandleUnrecoverable(failure);
      }
    } catch (const ReceptionRestart&) {
    } catch (const platform::EndingSignal&) {
      KeepCaptureInProgress();
      throw;
    }
  }
}

}  // namespace halfcell
