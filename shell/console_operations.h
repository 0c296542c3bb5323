// Console operations that every part of the program uses: clearing, placing the cursor,
// writing text with the fit rule, polling keys, the key traps that turn F1 and Esc into
// events, and the pause prompt. They act on the screen model; the model is mirrored to the
// terminal whenever the program is about to wait, and as it is written, at most once in
// kPresentIntervalMs, so that a long split or conversion shows its status lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/terminal_console.h"
#include "ground/keys.h"

namespace halfcell {

enum class Ending { kNone, kLineEnd };

void ClearScreen();
// Rows 1-25, columns 1-80; anything else raises 5.
void MoveCursor(int row, int column);
void WriteText(std::string_view text, Ending ending);
// A line end at the cursor.
void ScreenLineEnd();
// Write X at row r, column c (MoveCursor, then WriteText).
void WriteAt(int row, int column, std::string_view text, Ending ending = Ending::kLineEnd);
void Bell();

// "" when no key waits; one character; or character 0 and the scan code of an extended key.
// Never waits. Keys whose trap is on never arrive here.
std::string PollKey();
// Blocks, without spinning, until PollKey has a key, and returns it.
std::string WaitForAnyKey();
// Drops keys typed so far (the fatal report's last wait wants a new key).
void DiscardTypeahead();
bool ConsoleRedirected();
// Mirrors the screen model to the terminal now.
void PresentScreen();

// How often writes reach the terminal while the program does not wait.
inline constexpr std::uint64_t kPresentIntervalMs = 50;

// The point in a long loop or a wait where the program acts on signals: throws
// platform::EndingSignal once SIGTERM, SIGHUP, SIGINT or SIGQUIT has come; draws the whole
// screen again after a stop or a resize; shows writes held back by the interval. Waiting and
// reading keys pass through it, so only loops that do neither call it themselves.
void ConsoleCheckpoint();

// While one lives, Ctrl+C ends the run as SIGINT does. For the waits where a screen gives the
// key no meaning of its own: not where any key continues, nor at a prompt that reads it.
class CtrlCEndsRun {
 public:
  CtrlCEndsRun();
  ~CtrlCEndsRun();
  CtrlCEndsRun(const CtrlCEndsRun&) = delete;
  CtrlCEndsRun& operator=(const CtrlCEndsRun&) = delete;

 private:
  bool before_;
};

// Before anything is shown: on a terminal smaller than the screen, says so and waits until it
// is resized; q (or Q) or Ctrl+C ends the run there.
void AwaitRoomyConsole();

// The screen model, for tests and for the renderer.
platform::Screen& TheScreen();

// Key traps (numbered in ground/keys.h): trap 1 is F1 (any shift state); traps 15-25 are
// defined by a shift state and a scan code. A key press that matches a trap that is on is
// consumed and its event is pending.
using EventRoutine = void (*)();
void KeyTrapDefine(int trap, std::uint8_t shift_state, std::uint8_t scan_code);
void KeyTrapSetRoutine(int trap, EventRoutine routine);
void KeyTrapOn(int trap);
void KeyTrapOff(int trap);

// Event plumbing for the reception's service points. Events are ordered by a sequence
// number taken when they become pending.
std::uint64_t NextEventSequence();
// Reads what the keyboard has sent and applies the traps.
void PumpKeyboard();
// The sequence of the oldest pending trap event, or 0 when none is pending.
std::uint64_t OldestPendingTrap();
// Runs the oldest pending trap's routine (a press of the same key during it stays pending).
void RunOldestPendingTrap();
// How a wait brings the terminal up to date: at once, or, for a loop that a fast serial line
// wakes every few milliseconds, at most once in kPresentIntervalMs (a wait that would leave a
// change unshown lasts only until it is due).
enum class Presenting { kAtOnce, kNowAndThen };
// Blocks until the keyboard or `also` is readable, a signal comes or the timeout passes;
// presents the screen first. A started key sequence shortens the wait to its own timeout.
void WaitForInput(int timeout_ms, int also, Presenting presenting = Presenting::kAtOnce);

// " HIT ANY KEY TO CONTINUE" at row 20, column 15; waits for a key; clears the screen. While
// pauses are skipped (a run without the full screen) it does nothing at all.
void PausePrompt();
void SkipPauses(bool skip);

// How long the console's waits may last where no key can ever come (a command's --timeout):
// the monotonic time in milliseconds that a wait must not pass, and the silence on the port
// that it allows, by which an arrival moves it on. 0 is none for either. The devices of such
// a console read it; a fresh run has none.
struct WaitBound {
  std::uint64_t deadline_ms = 0;
  std::uint64_t silence_limit_ms = 0;
};
WaitBound& ConsoleWaitBound();

// Puts the console's records (screen model, key decoder and buffer, traps, the bound on its
// waits) back as at program start; part of the run's one reset (ResetRunState in
// reception/run_state.h).
void ResetConsole();

}  // namespace halfcell
