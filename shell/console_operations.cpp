// Console operations over the screen model, the key decoder and the key traps. Keys are read
// from the device only here (PumpKeyboard), so a trapped key is caught as it arrives and never
// reaches the key buffer, whichever operation happened to be reading.
#include "shell/console_operations.h"

#include <array>
#include <csignal>
#include <deque>
#include <optional>

#include "devices/keyboard.h"
#include "devices/terminal_session.h"
#include "ground/errors.h"
#include "ground/failure.h"
#include "platform/clock.h"

namespace halfcell {
namespace {

using platform::KeyPress;

constexpr int kF1Trap = platform::trap::kF1;
constexpr int kFirstDefinableTrap = platform::trap::kFirstDefinable;
constexpr int kLastTrap = platform::trap::kLast;
constexpr std::size_t kKeyBufferLimit = 4096;
constexpr std::uint8_t kCtrlC = 3;

struct KeyTrap {
  bool defined = false;
  std::uint8_t shift_state = 0;
  std::uint8_t scan_code = 0;
  EventRoutine routine = nullptr;
  bool on = false;
  bool pending = false;
  bool running = false;
  std::uint64_t pending_sequence = 0;
};

struct ConsoleState {
  platform::Screen screen;
  platform::KeyDecoder decoder;
  std::deque<KeyPress> key_buffer;
  std::array<KeyTrap, kLastTrap + 1> traps;
  std::uint64_t last_sequence = 0;
  // The last time the terminal was brought up to date, and the model's version then.
  bool presented_once = false;
  std::uint64_t presented_at_ms = 0;
  std::uint64_t presented_version = 0;
  bool ctrl_c_ends_run = false;
  bool pauses_skipped = false;
  WaitBound wait_bound;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

KeyTrap& TrapNumbered(int trap) {
  if (trap != kF1Trap && (trap < kFirstDefinableTrap || trap > kLastTrap)) {
    Raise(err::kIllegalFunctionCall);
  }
  return State().traps[trap];
}

bool TrapMatches(int number, const KeyTrap& trap, const KeyPress& key) {
  if (number == kF1Trap) return key.character == 0 && key.scan == platform::scan::kF1;
  return trap.defined && key.scan == trap.scan_code && key.shift == trap.shift_state;
}

// True when a trap that is on takes the key.
bool CatchByTrap(const KeyPress& key) {
  ConsoleState& state = State();
  for (int number = kF1Trap; number <= kLastTrap; ++number) {
    KeyTrap& trap = state.traps[number];
    if (!trap.on || !TrapMatches(number, trap, key)) continue;
    // One remembered press per trap: a second press before it is served adds nothing.
    if (!trap.pending) {
      trap.pending = true;
      trap.pending_sequence = NextEventSequence();
    }
    return true;
  }
  return false;
}

std::string KeyText(const KeyPress& key) {
  if (key.character != 0) return std::string(1, static_cast<char>(key.character));
  return std::string{'\0', static_cast<char>(key.scan)};
}

std::optional<KeyPress> TakeBufferedKey() {
  ConsoleState& state = State();
  if (state.key_buffer.empty()) return std::nullopt;
  KeyPress key = state.key_buffer.front();
  state.key_buffer.pop_front();
  return key;
}

void NotePresented() {
  ConsoleState& state = State();
  state.presented_once = true;
  state.presented_at_ms = platform::TheClock().MonotonicMs();
  state.presented_version = state.screen.Version();
}

// After a write: the terminal sees it at once unless it was brought up to date less than an
// interval ago; then the next write, checkpoint or wait shows it.
void PresentSoon() {
  const ConsoleState& state = State();
  if (state.presented_once &&
      platform::TheClock().MonotonicMs() - state.presented_at_ms < kPresentIntervalMs) {
    return;
  }
  PresentScreen();
}

}  // namespace

void ClearScreen() {
  State().screen.ClearWindow();
  PresentSoon();
}

void MoveCursor(int row, int column) {
  if (row < 1 || row > platform::kScreenRows || column < 1 || column > platform::kScreenColumns) {
    Raise(err::kIllegalFunctionCall);
  }
  State().screen.SetCursor(row, column);
}

void WriteText(std::string_view text, Ending ending) {
  platform::Screen& screen = State().screen;
  const int room = platform::kScreenColumns - screen.CursorColumn() + 1;
  if (static_cast<int>(text.size()) > room && screen.CursorColumn() != 1) screen.LineEnd();
  for (char c : text) screen.Put(static_cast<std::uint8_t>(c));
  if (ending == Ending::kLineEnd) screen.LineEnd();
  PresentSoon();
}

void ScreenLineEnd() {
  State().screen.LineEnd();
  PresentSoon();
}

void WriteAt(int row, int column, std::string_view text, Ending ending) {
  MoveCursor(row, column);
  WriteText(text, ending);
}

void Bell() { platform::Console().Bell(); }

void PumpKeyboard() {
  ConsoleCheckpoint();
  ConsoleState& state = State();
  const std::uint64_t now = platform::TheClock().MonotonicMs();
  std::uint8_t bytes[256];
  // Bounded, so that a flood of input cannot hold the program here.
  for (int reads = 0; reads < 64; ++reads) {
    const std::size_t got = platform::Keyboard().ReadAvailable(bytes, sizeof bytes);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) state.decoder.Add(bytes[i], now);
  }
  state.decoder.Tick(now);
  while (std::optional<KeyPress> key = state.decoder.Next()) {
    if (state.ctrl_c_ends_run && key->character == kCtrlC) {
      // Raw mode turned the terminal's interrupt into a key; here it means what it would
      // have meant: the run ends as by SIGINT, with the outputs in progress discarded.
      platform::NoteEndingSignal(SIGINT);
      ConsoleCheckpoint();
    }
    // A bounded buffer, as on the PC; only a flood of pasted input ever reaches the bound.
    if (CatchByTrap(*key) || state.key_buffer.size() >= kKeyBufferLimit) continue;
    state.key_buffer.push_back(*key);
  }
}

std::string PollKey() {
  PumpKeyboard();
  if (std::optional<KeyPress> key = TakeBufferedKey()) return KeyText(*key);
  PresentScreen();
  return "";
}

void WaitForInput(int timeout_ms, int also, Presenting presenting) {
  ConsoleCheckpoint();
  ConsoleState& state = State();
  int wait_ms = timeout_ms;
  const bool changed = state.screen.Version() != state.presented_version;
  const std::uint64_t since = platform::TheClock().MonotonicMs() - state.presented_at_ms;
  if (presenting == Presenting::kNowAndThen && changed && state.presented_once &&
      since < kPresentIntervalMs) {
    const int due = static_cast<int>(kPresentIntervalMs - since);
    if (wait_ms < 0 || due < wait_ms) wait_ms = due;
  } else {
    PresentScreen();
  }
  if (state.decoder.Partial()) {
    // A started sequence resolves on its own when its time is up: wake for that, and no
    // sooner, so that a lone Esc is resolved by the first wake-up.
    const std::uint64_t now = platform::TheClock().MonotonicMs();
    const std::uint64_t at = state.decoder.TimeoutAt();
    const int left = at > now ? static_cast<int>(at - now) : 0;
    if (wait_ms < 0 || left < wait_ms) wait_ms = left;
  }
  const bool readable = platform::Keyboard().WaitReadable(wait_ms, also);
  // Nothing readable and no timeout: the keyboard has ended and no key can ever come.
  if (!readable && wait_ms < 0) EndProgram();
  PumpKeyboard();
}

std::string WaitForAnyKey() {
  for (;;) {
    std::string key = PollKey();
    if (!key.empty()) return key;
    WaitForInput(-1, -1);
  }
}

void DiscardTypeahead() {
  ConsoleState& state = State();
  platform::Keyboard().DiscardInput();
  // Bytes the device had already handed over count as typed too.
  PumpKeyboard();
  state.decoder = platform::KeyDecoder{};
  state.key_buffer.clear();
}

bool ConsoleRedirected() { return platform::Console().Redirected(); }

void PresentScreen() {
  NotePresented();
  platform::Console().Present(State().screen);
}

void ConsoleCheckpoint() {
  const platform::SignalNotes notes = platform::TakeSignalNotes();
  if (notes.ending != 0) throw platform::EndingSignal{notes.ending};
  if (notes.redraw) {
    NotePresented();
    platform::Console().Redraw(State().screen);
    return;
  }
  if (State().screen.Version() != State().presented_version) PresentSoon();
}

CtrlCEndsRun::CtrlCEndsRun() : before_(State().ctrl_c_ends_run) { State().ctrl_c_ends_run = true; }

CtrlCEndsRun::~CtrlCEndsRun() { State().ctrl_c_ends_run = before_; }

void AwaitRoomyConsole() {
  CtrlCEndsRun ctrl_c;
  // The resize arrives as a signal: the checkpoint in the wait redraws, which reads the size
  // again.
  while (!platform::Console().LargeEnough()) {
    const std::string key = PollKey();
    if (key == "q" || key == "Q") EndProgram();
    if (key.empty()) WaitForInput(-1, -1);
  }
}

platform::Screen& TheScreen() { return State().screen; }

void KeyTrapDefine(int trap, std::uint8_t shift_state, std::uint8_t scan_code) {
  if (trap < kFirstDefinableTrap || trap > kLastTrap) Raise(err::kIllegalFunctionCall);
  KeyTrap& entry = State().traps[trap];
  entry.defined = true;
  entry.shift_state = shift_state;
  entry.scan_code = scan_code;
}

void KeyTrapSetRoutine(int trap, EventRoutine routine) { TrapNumbered(trap).routine = routine; }

void KeyTrapOn(int trap) { TrapNumbered(trap).on = true; }

void KeyTrapOff(int trap) {
  KeyTrap& entry = TrapNumbered(trap);
  entry.on = false;
  entry.pending = false;
}

std::uint64_t NextEventSequence() { return ++State().last_sequence; }

std::uint64_t OldestPendingTrap() {
  std::uint64_t oldest = 0;
  for (const KeyTrap& trap : State().traps) {
    if (!trap.pending || trap.running) continue;
    if (oldest == 0 || trap.pending_sequence < oldest) oldest = trap.pending_sequence;
  }
  return oldest;
}

void RunOldestPendingTrap() {
  const std::uint64_t oldest = OldestPendingTrap();
  if (oldest == 0) return;
  for (KeyTrap& trap : State().traps) {
    if (!trap.pending || trap.running || trap.pending_sequence != oldest) continue;
    trap.pending = false;
    if (trap.routine == nullptr) return;
    // The routine may end the program or restart reception by throwing; the trap must not
    // stay marked as running when it does.
    struct RunningMark {
      KeyTrap& trap;
      ~RunningMark() { trap.running = false; }
    } mark{trap};
    trap.running = true;
    trap.routine();
    return;
  }
}

void SkipPauses(bool skip) { State().pauses_skipped = skip; }

WaitBound& ConsoleWaitBound() { return State().wait_bound; }

void PausePrompt() {
  if (State().pauses_skipped) return;
  WriteAt(20, 15, " HIT ANY KEY TO CONTINUE");
  WaitForAnyKey();
  ClearScreen();
}

void ResetConsole() { State() = ConsoleState{}; }

}  // namespace halfcell
