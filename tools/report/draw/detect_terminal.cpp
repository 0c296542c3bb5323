/*
 * Takes the size from standard output itself or, failing that, from the environment, then judges
 * colour and character set apart from it.
 */
#include "tools/report/draw/detect_terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace halfcell::report {

TerminalCaps DetectTerminal() {
  TerminalCaps caps;
  winsize size{};
  // A terminal may answer with zeros, so both counts must be positive. In the fallback each
  // variable counts alone: COLUMNS=abc reads as 0 and leaves the default.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    caps.columns = size.ws_col;
    caps.rows = size.ws_row;
  } else {
    if (const char* c = std::getenv("COLUMNS"); c != nullptr && std::atoi(c) > 0) {
      caps.columns = std::atoi(c);
    }
    if (const char* l = std::getenv("LINES"); l != nullptr && std::atoi(l) > 0) {
      caps.rows = std::atoi(l);
    }
  }
  caps.colour = ColourOfTerminal(isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"),
                                 std::getenv("TERM"), std::getenv("COLORTERM"));
  // Has to come before nl_langinfo, which answers for the locale in force.
  std::setlocale(LC_CTYPE, "");
  caps.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return caps;
}

}  // namespace halfcell::report
