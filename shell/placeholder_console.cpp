// Placeholder until the console lands; delete this file when shell/console.cpp exists.
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "shell/console.h"
#include "shell/line_input.h"
#include "shell/program.h"

namespace halfcell {
int ConvertOnlyFlag = 0;
void RunMainMenu() { std::abort(); }
std::string PromptLine(std::string_view) { std::abort(); }
void ClearScreen() {}
void MoveCursor(int, int) {}
void WriteText(std::string_view, Ending) {}
void ScreenLineEnd() {}
void WriteAt(int, int, std::string_view, Ending) {}
void Bell() {}
std::string PollKey() { return ""; }
std::string WaitForAnyKey() { std::abort(); }
void DiscardTypeahead() {}
bool ConsoleRedirected() { return true; }
void PresentScreen() {}
PrintChannel& ScreenChannel() { std::abort(); }
platform::Screen& TheScreen() { std::abort(); }
void KeyTrapDefine(int, std::uint8_t, std::uint8_t) {}
void KeyTrapSetRoutine(int, EventRoutine) {}
void KeyTrapOn(int) {}
void KeyTrapOff(int) {}
std::uint64_t NextEventSequence() { return 1; }
void PumpKeyboard() {}
std::uint64_t OldestPendingTrap() { return 0; }
void RunOldestPendingTrap() {}
void WaitForInput(int, int) {}
void PausePrompt() {}
void ResetConsoleForTest() {}
namespace platform {
Clock& TheClock() { std::abort(); }
void UseClock(Clock*) {}
Screen::Screen() {}
ConsoleDevice& Console() { std::abort(); }
void UseConsole(ConsoleDevice*) {}
TerminalSession::TerminalSession() {}
TerminalSession::~TerminalSession() {}
KeyboardDevice& Keyboard() { std::abort(); }
void UseKeyboard(KeyboardDevice*) {}
}  // namespace platform
}  // namespace halfcell
