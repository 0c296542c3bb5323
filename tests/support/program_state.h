// The program-wide records that a flow leaves behind: the armed error handler and the files
// registered as open, the reception's flags and events, the convert-only flag, and the
// console's screen model and key traps. A test that runs a flow starts from them as a fresh run
// has them and leaves them so for the next test; FreshRunTest does both around every test, and
// a test that runs several flows calls ResetProgramState between them.
#pragma once

#include <gtest/gtest.h>

namespace halfcell::test_support {

void ResetProgramState();

// Resets in SetUp and TearDown, while the fixture's fakes are still installed: a capture file
// left open is let go through the file service that holds it. A fixture that overrides them
// calls these first.
class FreshRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramState(); }
  void TearDown() override { ResetProgramState(); }
};

}  // namespace halfcell::test_support
