/*
 * Turns the command line into options, and options plus survey bytes into what goes on the line,
 * without touching a device or a file. Parsing starts from the defaults in LoggerOptions,
 * overwrites them from left to right and stops at the first error, so the options count only while
 * the error text is empty. The body and the end character are kept apart because the caller has to
 * drain the line and pause between them. The presence of `stop_after` links the two: it can cut
 * the body short, and it suppresses the end character.
 */
#include "transmission.h"

#include <cerrno>
#include <cstdlib>

#include "ground/transmission.h"

namespace halfcell::logger {

// The same line opens the full usage text below, so a change to one belongs in both.
const char kLoggerUsageLine[] = "usage: halfcell-logger [options] [TRANSMISSION-FILE]";

// The defaults and limits quoted here are typed by hand: the defaults come from LoggerOptions, the
// limits from the calls in ParseLoggerOptions. They have to be changed together.
const char kLoggerUsage[] =
    R"(Usage: halfcell-logger [options] [TRANSMISSION-FILE]

Plays the half-cell data logger on a pseudo-terminal. The first line on
standard output is the device to give the receiver (e.g.
HALFCELL_COM1=/dev/pts/7). The transmission is a run of "Z", the bytes of
TRANSMISSION-FILE as they are, and, after the receiver has taken all of
them and a gap, the character 26 on its own. Once the receiver has taken
it all, "sent N bytes" is written to standard output and the tool ends
(unless --resend or --hold). Nothing else is ever transmitted. A receiver
that closes the device during a transmission ends it: the rest is not sent,
what it had not read yet is discarded, "abandoned" is written to standard
output, and the tool keeps the device open as with --hold.

Ctrl+C (SIGINT), SIGTERM, SIGHUP and SIGQUIT end it at once and cleanly,
at any stage: the device is released and the exit status is 0.

When to send:
  --wait-open     (default) once the receiver has opened the device (seen
                  at once through inotify; the tool keeps the device open
                  itself) and has set the line up (its line settings
                  replace the raw ones the tool left, 1 s at most).
  --wait-key      when Enter is pressed on standard input.
  --delay MS      wait MS milliseconds after that before the first byte
                  (default 200), so that the receiver has finished setting
                  up and discarding old input.

What to send:
  --rate BITS     pace the bytes at BITS bit/s, 10 bits to a byte
                  (default 1200, at most 4000000).
  --no-start      no run of "Z" before the data.
  --start-run N   send N "Z" before the data (default 4).
  --z-in-data N   put a "Z" after N data bytes (at the end if the file is
                  shorter).
  --stop-after N  stop after N data bytes: no end character; the device
                  stays open until the tool is stopped or standard input
                  closes.
  --gap MS        pause before the end character, once the receiver has
                  taken everything (default 300, at least 100).

When to stop:
  --exit-after    (default) quit when done: once the receiver has taken
                  everything and closed the device, or 5 s after sending
                  at the latest.
  --hold          keep the device open after sending, so that the receiver
                  sees no hang-up, until a signal or the end of standard
                  input (then as --exit-after). Standard input is read only
                  then.
  --resend        after each transmission, wait for the receiver to close
                  the device and send again when it opens it again (or on
                  Enter with --wait-key), this time without --z-in-data and
                  --stop-after, as a logger retransmits after a restart.
                  Ends only by a signal; standard input is not read for it.
  --help          this text.
  --version       the version of the tool.
)";

namespace {

// Writes `value` only on success, so a rejected number leaves the default as it was.
bool ParseCount(const std::string& text, long minimum, long maximum, long& value) {
  // strtol reads an empty text as 0 with `end` at the terminator, which the test below would let
  // through.
  if (text.empty()) return false;
  // strtol sets errno on overflow but never clears it, so an older error would make a good number
  // fail.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The whole text must be used up: "1200x" stops at the "x" and is refused, while leading blanks
  // or a plus sign pass, as strtol skips them.
  if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum) return false;
  value = parsed;
  return true;
}

}  // namespace

// A repeated or opposite option simply overwrites the earlier one: --hold followed by --exit-after
// quits when done. --help does not end the parsing, so a wrong argument after it still yields an
// error.
ParsedOptions ParseLoggerOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  LoggerOptions& o = parsed.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the argument after the option and, on success, steps `i` past it so that the loop does
    // not read the number as a file name. An option at the very end fails with the same message as
    // a bad number.
    const auto number = [&](long minimum, long maximum, long& value) {
      if (i + 1 >= arguments.size() || !ParseCount(arguments[i + 1], minimum, maximum, value)) {
        parsed.error = argument + " needs a number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum);
        return false;
      }
      ++i;
      return true;
    };
    // A signed stop on the way to the optional fields: the minimum of 0 is checked before the
    // cast, so no negative count can turn into a huge one.
    long count = 0;
    if (argument == "--help" || argument == "-h") {
      o.help = true;
    } else if (argument == "--version") {
      o.version = true;
    } else if (argument == "--rate") {
      if (!number(1, 4000000, o.rate)) return parsed;
    } else if (argument == "--wait-open") {
      o.trigger = Trigger::kReceiverOpens;
    } else if (argument == "--wait-key") {
      o.trigger = Trigger::kEnterKey;
    } else if (argument == "--delay") {
      if (!number(0, 3600000, o.delay_ms)) return parsed;
    } else if (argument == "--gap") {
      if (!number(100, 3600000, o.gap_ms)) return parsed;
    } else if (argument == "--no-start") {
      // Shares its field with --start-run, so the later of the two decides.
      o.start_run = 0;
    } else if (argument == "--start-run") {
      if (!number(0, 1000000, o.start_run)) return parsed;
    } else if (argument == "--z-in-data") {
      if (!number(0, 1L << 40, count)) return parsed;
      o.z_after = static_cast<std::size_t>(count);
    } else if (argument == "--stop-after") {
      if (!number(0, 1L << 40, count)) return parsed;
      o.stop_after = static_cast<std::size_t>(count);
    } else if (argument == "--hold") {
      o.exit_after = false;
    } else if (argument == "--exit-after") {
      o.exit_after = true;
    } else if (argument == "--resend") {
      o.resend = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      parsed.error = "unknown option " + argument;
      return parsed;
    } else if (o.survey_path.empty()) {
      // A lone "-" also lands here and is taken as a file name, not as standard input. A file
      // whose name begins with a dash needs a path in front, such as "./-x".
      o.survey_path = argument;
    } else {
      parsed.error = "only one survey file can be sent";
      return parsed;
    }
  }
  return parsed;
}

// With a start run of 2, the survey "abcd" and both counts at 2, the result is "ZZabZ": at index 2
// the "Z" is added and then the body is cut. With the "Z" after 3 bytes instead, the cut comes
// first and the result is "ZZab".
std::string TransmissionBody(const LoggerOptions& options, const std::string& survey) {
  std::string body(static_cast<std::size_t>(options.start_run), kStartCharacter);
  // The inserted "Z" is no data byte: it goes out even where --stop-after cuts right after
  // the data byte it follows.
  for (std::size_t i = 0; i < survey.size(); ++i) {
    // An unset optional equals no index, so without the option neither this test nor the next ever
    // holds.
    if (options.z_after == i) body += kStartCharacter;
    if (options.stop_after == i) return body;
    body += survey[i];
  }
  // Covers a position at or past the end, which the loop never reaches; an empty survey with a
  // count of 0 gets its "Z" here too.
  if (options.z_after && *options.z_after >= survey.size()) body += kStartCharacter;
  return body;
}

// Only the presence of the option matters: a count beyond the survey's length cuts no data, yet
// still leaves the end character out.
bool SendsEndCharacter(const LoggerOptions& options) { return !options.stop_after; }

bool FirstByteIsLost(const LoggerOptions& options, const std::string& survey) {
  // Without a start run there is no character after it to drop, and an empty survey has no first
  // byte to look at. Otherwise "12" gives true and "\r\n12" gives false.
  if (options.start_run == 0 || survey.empty()) return false;
  // An inserted "Z" before the first byte ends no run: it joins it.
  return survey[0] != '\r' && survey[0] != '\n';
}

}  // namespace halfcell::logger
