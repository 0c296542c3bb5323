#include "app/command_line.h"

namespace halfcell {
namespace {

constexpr char kHelp[] =
    R"(Usage: halfcell [--help | --version | split CAPTURE]

A full-screen text-mode utility for a half-cell potential data logger.
Run without arguments in a terminal of at least 80 columns and 25 rows;
it shows a menu:
  1  receive a transmission from the logger over a serial port, split it
     into survey files File_1.raw, File_2.raw, ... and convert each;
  2  convert an existing survey file <base>.raw, after a backup copy
     <base>.$$$ (quote that name in a shell: '<base>.$$$');
  Q  quit.
A conversion writes the grid <base>.grd (DSAA ASCII grid) and the XYZ
file <base>.dat beside the survey. Everything else is written to the
current directory.

Environment:
  HALFCELL_COM1, HALFCELL_COM2  the device of port 1 or 2 (default
      /dev/ttyS0 and /dev/ttyS1), e.g. /dev/ttyUSB0 or a link in
      /dev/serial/by-id/

Commands:
  split CAPTURE  split a capture kept by a failed split (hh_mm_ss.tmp) into
                 File_n.raw in the current directory and convert each

Options:
  --help      this text
  --version   the program's version

Exit status: 0 after every run of the menu, 2 for a usage error,
128+n when ended by signal n. See halfcell(1).
)";

// An argument is echoed in the error line; a control character in it must not reach the
// terminal as such.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  return shown;
}

}  // namespace

CommandLineAnswer ReadCommandLine(const std::vector<std::string>& arguments) {
  using Action = CommandLineAnswer::Action;
  if (arguments.empty()) return {};
  if (arguments.size() == 1 && arguments[0] == "--help") {
    return {Action::kPrintAndExit, kHelp, "", 0};
  }
  if (arguments.size() == 2 && arguments[0] == "split") {
    return {Action::kSplit, "", "", 0, arguments[1]};
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return {Action::kPrintAndExit, "halfcell " HALFCELL_VERSION "\n", "", 0};
  }
  const std::string& first =
      arguments[0] == "--help" || arguments[0] == "--version" ? arguments[1] : arguments[0];
  const std::string what =
      first.size() > 1 && first[0] == '-' ? "unknown option" : "unexpected argument";
  return {
      Action::kPrintAndExit, "",
      "halfcell: " + what + " '" + Printable(first) + "'; usage: halfcell [--help | --version]\n",
      2};
}

}  // namespace halfcell
