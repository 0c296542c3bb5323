/*
 * Turns the argument vector into a CommandLineAnswer: show the menu, print a text and exit, or run
 * a command's routine. ReadCommandLine first consumes the leading port options, then judges the
 * one word after them. For a command word it passes on the remaining arguments unread, so a
 * command parses its own options. Nothing is printed or run here; acting on the answer is left to
 * the caller.
 */
#include "app/command_line.h"

#include <string_view>

#include "app/convert_command.h"
#include "app/ports_command.h"
#include "app/receive_command.h"
#include "survey/split_command.h"

namespace halfcell {
namespace {

// The word views a literal and the routine is a plain function pointer, so the table of these can
// be constexpr.
struct Command {
  std::string_view word;
  CommandRoutine routine;
};

// A new command is one row here and its own file in app/.
constexpr Command kCommands[] = {
    {"convert", RunConvertCommand},
    {"receive", RunReceiveCommand},
    {"ports", RunPortsCommand},
    {"split", RunSplitCommand},
};

// Help comes in two parts because the port mapping is known only at run time: ReadCommandLine puts
// it between this text and kHelpEnd. The list of commands is written out by hand, so a new row in
// kCommands does not show up here by itself.
constexpr char kHelp[] =
    R"(Usage: halfcell [--com1 DEVICE] [--com2 DEVICE]
       halfcell convert [-o DIR] [-j N] [-q] [--json] [--no-backup] FILE...
       halfcell receive [--port DEVICE|COM1|COM2] [--dir DIR]
                        [--timeout SECONDS] [--keep-going]
       halfcell ports
       halfcell split CAPTURE
       halfcell --help | --version

A text-mode utility for a half-cell potential data logger.
Without a command it runs full-screen in a terminal of at least 80 columns and
25 rows and shows a menu:
  1  receive a transmission from the logger over a serial port, split it
     into survey files File_1.raw, File_2.raw, ... and convert each;
  2  convert an existing survey file <base>.raw, after a backup copy
     <base>.$$$ (quote that name in a shell: '<base>.$$$');
  Q  quit.
A conversion writes the grid <base>.grd (DSAA ASCII grid) and the XYZ
file <base>.dat beside the survey. Everything else is written to the
current directory.

Commands (no full screen; one line per event on standard error):
  convert   convert each survey FILE (with or without .raw) as option 2 does;
            -o DIR writes the outputs and the backup into DIR, -j N converts
            N at a time (default: the number of cores), -q is quiet, --json
            prints one object per file on standard output, --no-backup makes
            no <base>.$$$
  receive   receive one transmission as option 1 does, into --dir DIR (default
            the current one) from --port (default COM1); --timeout SECONDS
            gives up a wait for the logger, or a transmission silent that
            long (its capture kept); --keep-going receives transmission
            after transmission, each into a new DIR/YYYY-MM-DD_hh_mm_ss/,
            until SIGTERM
  ports     list the serial devices, the port mapping, who may open them and
            who has them open or locked
  split     split the capture CAPTURE (hh_mm_ss.tmp, kept by a split that
            failed) into File_n.raw in the current directory and convert each

Options:
  --com1 DEVICE, --com2 DEVICE  the device of port 1 or 2 (these win over
      HALFCELL_COM1 and HALFCELL_COM2, which win over /dev/ttyS0 and
      /dev/ttyS1), e.g. /dev/ttyUSB0 or a link in /dev/serial/by-id/
  -h, --help  this text
  --version   the program's version

)";

// The line end just after the opening parenthesis belongs to the string, and so parts this text
// from the mapping before it.
constexpr char kHelpEnd[] =
    R"(
A device is locked with /run/lock/LCK..<name> while it is open; a live lock
of another process is error 55 "File already open".

Exit status: 0 when the run did its work, 1 when it ended with an error report
(or any file failed to convert), 2 for a usage error, 3 when receive --timeout
ran out, 128+n when ended by signal n (130 for Ctrl+C). See halfcell(1).
)";

// Builds a complete answer, so that ReadCommandLine can return it directly. An unknown -x gives
// "halfcell: unknown option '-x'; " and then the usage line, with status 2 and nothing for
// standard output.
CommandLineAnswer UsageError(const std::string& what, const std::string& argument) {
  CommandLineAnswer answer;
  answer.action = CommandLineAnswer::Action::kPrintAndExit;
  answer.error = "halfcell: " + what + " '" + Printable(argument) + "'; " + kUsageLine + "\n";
  answer.exit_status = 2;
  return answer;
}

}  // namespace

CommandLineAnswer ReadCommandLine(const std::vector<std::string>& arguments,
                                  const MappingText& mapping) {
  using Action = CommandLineAnswer::Action;
  CommandLineAnswer answer;
  std::size_t at = 0;
  // The port options come first, before a command word or alone.
  while (at < arguments.size() && (arguments[at] == "--com1" || arguments[at] == "--com2")) {
    // The size test comes first, since arguments[at + 1] may not exist. An empty device is refused
    // too, because "" in the answer means that the option was absent.
    if (at + 1 >= arguments.size() || arguments[at + 1].empty()) {
      return UsageError("a device is needed after", arguments[at]);
    }
    (arguments[at] == "--com1" ? answer.com1 : answer.com2) = arguments[at + 1];
    // Steps over the option and its device: for "--com1 /dev/ttyUSB0 ports", at goes from 0 to 2
    // and "ports" is judged next. When an option is repeated, the last device stands.
    at += 2;
  }
  // Only port options, or nothing at all, were given: the answer still has its default action,
  // kRunMenu.
  if (at == arguments.size()) return answer;
  const std::string& first = arguments[at];
  // Help and version count only as the last word; with something after them they fall through to
  // the usage error at the end.
  const bool alone = at + 1 == arguments.size();
  if ((first == "--help" || first == "-h") && alone) {
    answer.action = Action::kPrintAndExit;
    answer.output = kHelp;
    // The mapping is optional, and calling an empty std::function would throw.
    if (mapping) answer.output += mapping(answer.com1, answer.com2);
    answer.output += kHelpEnd;
    return answer;
  }
  if (first == "--version" && alone) {
    answer.action = Action::kPrintAndExit;
    answer.output = "halfcell " HALFCELL_VERSION "\n";
    return answer;
  }
  for (const Command& command : kCommands) {
    if (first != command.word) continue;
    answer.action = Action::kRunCommand;
    answer.command = command.routine;
    // Skips the command word itself: in "--com1 X convert -q a", at is 2 and the routine gets "-q"
    // and "a". The port devices travel separately, in com1 and com2.
    answer.command_arguments.assign(arguments.begin() + static_cast<long>(at) + 1, arguments.end());
    return answer;
  }
  // Blames the word that is really wrong: for "--help ports" that is "ports". Reading arguments[at
  // + 1] is within bounds because a help or version word that stood alone has already returned.
  const std::string& shown =
      first == "--help" || first == "-h" || first == "--version" ? arguments[at + 1] : first;
  // A lone "-" or an empty argument is not called an option, hence the size test before the first
  // character is looked at.
  const std::string what =
      shown.size() > 1 && shown[0] == '-' ? "unknown option" : "unexpected argument";
  return UsageError(what, shown);
}

}  // namespace halfcell
