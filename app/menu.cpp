// The title, the menu and the dispatch. The menu is shown once; every option ends the run.
#include "app/menu.h"

#include <string>

#include "grid/records.h"
#include "ground/ascii.h"
#include "ground/failure.h"
#include "reception/reception.h"
#include "shell/console_operations.h"
#include "survey/convert_existing.h"

namespace halfcell {

namespace {

void ShowTitleAndMenu() {
  ClearScreen();
  WriteAt(3, 7, "This utility is for use with the RIVE ZOZO DERE VEVIZI rev 1.10");
  WriteAt(12, 10, "1.  Receive data from Voro Vova logger");
  WriteAt(13, 10, "2.  Convert existing .RAW file");
  WriteAt(16, 10, "Q.  Quit to DOS");
}

}  // namespace

void RunMainMenu() {
  Conversion().ConvertOnlyFlag = 0;
  ShowTitleAndMenu();
  for (;;) {
    // WaitForAnyKey is PollKey repeated, blocking in between rather than spinning.
    const std::string key = [] {
      CtrlCEndsRun ctrl_c;
      return platform::AsciiUpper(WaitForAnyKey());
    }();
    if (key == "1") {
      ClearScreen();
      ReceiveFromLogger();
    }
    if (key == "2") ConvertExistingFile();
    if (key == "Q") {
      ClearScreen();
      EndProgram();
    }
  }
}

}  // namespace halfcell
