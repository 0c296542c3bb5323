/*
 * Runs the main menu against a fake keyboard and console and compares the screen and cursor,
 * recorded by the on_wait hook, with the picture that MenuScreen builds. RunMainMenu leaves by
 * throwing ProgramExit, so the keys, a quitting one included, have to be queued before it is
 * called.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/records.h"
#include "ground/failure.h"
#include "shell/console_operations.h"
#include "support/checks.h"
#include "support/fake_console.h"
#include "support/program_state.h"
#include "support/screen_text.h"
#include "survey/convert_survey.h"

namespace halfcell {
namespace {

using test_support::TrimmedRow;

using test_support::ConsoleFakes;

std::string MenuScreen() {
  return test_support::ScreenWith(
      {{3, 7, "This utility is for use with the RIVE ZOZO DERE VEVIZI rev 1.10"},
       {12, 10, "1.  Receive data from Voro Vova logger"},
       {13, 10, "2.  Convert existing .RAW file"},
       {16, 10, "Q.  Quit to DOS"}});
}

class MenuTest : public test_support::FreshRunTest {
 protected:
  ConsoleFakes fakes;
};

TEST_F(MenuTest, ShowsTheMenuIgnoresOtherKeysAndQuitsOnQ) {
  for (const std::string quit : {"q", "Q"}) {
    // Set to 1 so that the 0 expected below has to come from the menu.
    Conversion().ConvertOnlyFlag = 1;
    // MenuScreen has nothing on row 20, so this text shows whether the menu clears what was there.
    WriteAt(20, 1, "left over from before");
    std::vector<std::string> screens;
    std::vector<std::pair<int, int>> cursors;
    fakes.keyboard.on_wait = [&] {
      screens.push_back(TheScreen().Dump());
      cursors.push_back({TheScreen().CursorRow(), TheScreen().CursorColumn()});
    };
    // Alt+q, sent as ESC q, must not quit; the plain letter after it does.
    fakes.keyboard.TypeInTurns({"3", "\r", "\x1b", "\x1bOP", "\x1b[A", "\t", "\x1bq", quit});
    EXPECT_THROW(RunMainMenu(), ProgramExit);
    EXPECT_EQ(Conversion().ConvertOnlyFlag, 0);
    EXPECT_TRUE(fakes.keyboard.Empty());
    ASSERT_GE(screens.size(), 8u);
    for (std::size_t i = 0; i < screens.size(); ++i) {
      EXPECT_EQ(screens[i], MenuScreen()) << "before key " << i;
      EXPECT_EQ(cursors[i], (std::pair{17, 1})) << "before key " << i;
    }
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(TrimmedRow(row), "") << quit << " row " << row;
    EXPECT_EQ(TheScreen().CursorRow(), 1);
    EXPECT_EQ(TheScreen().CursorColumn(), 1);
    EXPECT_EQ(fakes.console.bells, 0);
  }
}

TEST_F(MenuTest, AKeyTypedBeforeTheMenuAppearsIsTheOneDispatched) {
  fakes.keyboard.Type("q3");
  EXPECT_THROW(RunMainMenu(), ProgramExit);
  // The menu takes just the q: the 3 behind it must still be waiting.
  EXPECT_EQ(PollKey(), "3");
}

}  // namespace
}  // namespace halfcell
