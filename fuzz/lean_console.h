// A console device for the fuzz targets: it keeps nothing of what is presented (the test
// console keeps every screen, which costs more than the run it watches), counts bells and
// says "redirected", so that a fatal report or the break key ends the run without a wait.
#pragma once

#include "devices/terminal_console.h"

namespace halfcell::fuzz {

class LeanConsole : public platform::ConsoleDevice {
 public:
  // Installs itself over the console that ConsoleFakes put in place.
  LeanConsole() { platform::UseConsole(this); }
  ~LeanConsole() override { platform::UseConsole(nullptr); }
  LeanConsole(const LeanConsole&) = delete;
  LeanConsole& operator=(const LeanConsole&) = delete;

  void Present(const platform::Screen&) override {}
  void Redraw(const platform::Screen&) override {}
  void Bell() override { ++bells; }
  bool Redirected() override { return true; }
  bool LargeEnough() override { return true; }

  int bells = 0;
};

}  // namespace halfcell::fuzz
