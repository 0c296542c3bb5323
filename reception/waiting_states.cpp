// The three waiting states of a reception and the event routines that feed them. The states
// only test flags; the routines, run one at a time at the service point that begins every
// iteration, read the port, store the chunks and set the flags.
#include "reception/waiting_states.h"

#include <cstddef>
#include <optional>
#include <string>

#include "devices/serial.h"
#include "ground/failure.h"
#include "ground/transmission.h"
#include "reception/error_handler.h"
#include "reception/events.h"
#include "reception/reception.h"
#include "reception/reception_face.h"
#include "shell/console_operations.h"
#include "shell/screen_channel.h"
#include "survey/split_capture.h"
#include "textrec/print.h"

namespace halfcell {
namespace {

bool IsStartCharacter(const std::string& character) {
  return character.size() == 1 && character[0] == kStartCharacter;
}

// The waits for the logger give Ctrl+C no meaning of their own, so it ends the run; the
// pause prompts that follow them take it as any key.
void ServiceWait() {
  CtrlCEndsRun ctrl_c;
  ServicePoint();
}

}  // namespace

void WaitingForStart() {
  StepScope step("WaitingForStart");
  ReceptionState& state = Reception();
  WriteAt(8, 10, "Waiting For Beginning of file Character ", Ending::kNone);
  WriteAt(14, 10, "Press XMIT button on data logger");
  WriteAt(24, 10, "PRESS F1 to ABORT", Ending::kNone);
  SerialEventOn();
  if (ReceptionFace* face = LineFace()) face->WaitingForLogger();
  state.LastCharacter.clear();
  for (;;) {
    ServiceWait();
    if (state.ReceptionAborted) EndProgram();
    if (IsStartCharacter(state.LastCharacter)) {
      WriteAt(8, 10, std::string(43, ' '));
      WriteAt(14, 10, std::string(36, ' '));
      return;
    }
    WriteAt(8, 52, state.LastCharacter, Ending::kNone);
  }
}

void SkippingStartRun() {
  StepScope step("SkippingStartRun");
  ReceptionState& state = Reception();
  if (ReceptionFace* face = LineFace()) face->StartSeen();
  for (;;) {
    ServiceWait();
    if (state.ReceptionAborted) EndProgram();
    if (!IsStartCharacter(state.LastCharacter)) return;
  }
}

void Capturing() {
  StepScope step("Capturing");
  ReceptionState& state = Reception();
  // No service point until the loop: the character that ended the start run must be the last
  // one read a character at a time.
  PrintString(*state.CaptureFile, kCaptureHead, Separator::kLineEnd);
  SerialEventSetRoutine(ReadChunk);
  state.BadCharacterReceived = false;
  state.ChunkCounter = 1;
  for (;;) {
    ServiceWait();
    if (state.ReceptionAborted) {
      ClearScreen();
      WriteAt(14, 10, "Reception terminated by user            ");
      PausePrompt();
      EndProgram();
    }
    if (state.EndReceived) return;
    if (state.BadCharacterReceived) {
      ClearScreen();
      WriteAt(12, 10, "Bad character received Re transmit");
      if (ReceptionFace* face = LineFace()) {
        face->Failed(0, "Bad character received Re transmit", true,
                     platform::SerialDevicePath(state.PortNumber));
      }
      CloseAllFiles();
      DeleteFile(state.capture_file_name);
      PausePrompt();
      throw ReceptionRestart{};
    }
  }
}

void ReadStartCharacter() {
  StepScope step("ReadStartCharacter");
  const DeviceCall device;
  Reception().LastCharacter =
      Perform(&platform::SerialPort::Read, platform::Serial(), std::size_t{1});
}

void ReadChunk() {
  StepScope step("ReadChunk");
  ReceptionState& state = Reception();
  // A read that failed and is tried again counts afresh what is waiting.
  platform::SerialPort& port = platform::Serial();
  std::optional<std::string> read;
  while (!read) {
    const DeviceCall device;
    read = TryOnce(&platform::SerialPort::Read, port,
                   Perform(&platform::SerialPort::CountWaiting, port));
  }
  const std::string& chunk = *read;
  state.CaptureFile->WriteBytes(chunk);
  if (chunk.size() == 1 && chunk[0] == kEndCharacter) {
    CloseAllFiles();
    SwitchEventsOff();
    state.EndReceived = true;
    if (ReceptionFace* face = LineFace()) face->EndSeen();
  } else if (chunk.find(kStartCharacter) != std::string::npos) {
    CloseAllFiles();
    SwitchEventsOff();
    state.BadCharacterReceived = true;
  } else {
    MoveCursor(16, 17);
    PrintNumber(ScreenChannel(), static_cast<float>(state.ChunkCounter), Separator::kLineEnd);
    if (ReceptionFace* face = LineFace()) face->ChunkReceived(state.ChunkCounter, chunk.size());
    ++state.ChunkCounter;
  }
}

void KeepCaptureInProgress() {
  ReceptionState& state = Reception();
  if (!state.CaptureFile || !state.CaptureFile->IsOpen()) return;
  if (!SerialEventIsOn() || SerialEventRoutine() != ReadChunk) return;
  // A read that fails (a line error) leaves the capture as it stands.
  try {
    platform::SerialPort& port = platform::Serial();
    state.CaptureFile->WriteBytes(port.Read(port.CountWaiting()));
  } catch (const Failure&) {
  }
}

void AbortReception() {
  StepScope step("AbortReception");
  ReceptionState& state = Reception();
  SwitchEventsOff();
  state.ReceptionAborted = true;
  CloseAllFiles();
  DeleteFile(state.capture_file_name);
}

}  // namespace halfcell
