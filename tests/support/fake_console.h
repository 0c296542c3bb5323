// A console device that draws nothing: the screen is read from the model (TheScreen().Dump()).
// It counts bells and presents, and says "redirected" when the test wants it to.
// ConsoleFakes installs it together with a fake keyboard and clock, with the console state
// reset and the fatal report wired in as halfcell wires it, for the life of one test.
#pragma once

#include "platform/console.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"

namespace halfcell::test_support {

class FakeConsole : public platform::ConsoleDevice {
 public:
  void Present(const platform::Screen&) override { ++presents; }
  void Bell() override { ++bells; }
  bool Redirected() override { return redirected; }

  int presents = 0;
  int bells = 0;
  bool redirected = false;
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
