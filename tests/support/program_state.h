// A test that runs a flow starts from the run state as a fresh run has it and leaves it so for
// the next test: FreshRunTest resets it around every test, and a test that runs several flows
// calls ResetRunState (reception/run_state.h) between them. The reset knows every part of the
// run state, so nothing here is kept in step with the records.
#pragma once

#include <gtest/gtest.h>

#include "reception/run_state.h"

namespace halfcell::test_support {

// Resets in SetUp and TearDown, while the fixture's fakes are still installed: a capture file
// left open is let go through the file service that holds it. A fixture that overrides them
// calls these first.
class FreshRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
};

}  // namespace halfcell::test_support
