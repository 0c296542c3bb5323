// A console device that draws nothing: the screen is read from the model (TheScreen().Dump()).
// It counts bells, presents and redraws, and says "redirected" or "too small" when the test
// wants it to.
// ConsoleFakes installs it together with a fake keyboard and clock, with the console state
// reset and the fatal report wired in as halfcell wires it, for the life of one test.
#pragma once

#include <string>
#include <vector>

#include "devices/terminal_console.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"

namespace halfcell::test_support {

class FakeConsole : public platform::ConsoleDevice {
 public:
  void Present(const platform::Screen& screen) override {
    ++presents;
    presented.push_back(screen.Dump());
  }
  void Redraw(const platform::Screen& screen) override {
    ++redraws;
    Present(screen);
  }
  void Bell() override { ++bells; }
  bool Redirected() override { return redirected; }
  bool LargeEnough() override { return large_enough; }

  int presents = 0;
  int redraws = 0;
  int bells = 0;
  bool redirected = false;
  bool large_enough = true;
  // The screen as every present showed it, oldest first.
  std::vector<std::string> presented;
};

struct ConsoleFakes {
  ConsoleFakes();
  ~ConsoleFakes();
  ConsoleFakes(const ConsoleFakes&) = delete;
  ConsoleFakes& operator=(const ConsoleFakes&) = delete;

  FakeClock clock;
  FakeKeyboard keyboard{&clock};
  FakeConsole console;
};

}  // namespace halfcell::test_support
