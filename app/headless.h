// The console of a command that runs without the full screen. The flows write the screen model
// as always, but it is shown nowhere; no key ever comes; the pause prompts are skipped. A wait
// blocks on what it was given besides the keyboard (the serial port) and on the signals, and,
// while a deadline is set, only until then: a wait that reaches it throws WaitDeadlinePassed.
// With a silence limit as well, the deadline moves on each time the port wakes a wait, so that
// it bounds the silence between two arrivals rather than the whole wait.
#pragma once

#include <cstdint>

namespace halfcell {

struct WaitDeadlinePassed {};

class HeadlessRun {
 public:
  HeadlessRun();
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // A monotonic time in milliseconds (platform/clock.h), or 0 for none.
  static void SetDeadline(std::uint64_t monotonic_ms);
  // Milliseconds of silence on the port that the deadline allows from now on (0: none; the
  // deadline stays where it is).
  static void SetSilenceLimit(std::uint64_t limit_ms);
  // The deadline, where one is set, is now `limit_ms` away: something arrived.
  static void NoteArrival();
};

}  // namespace halfcell
