/*
 * Checks how halfcell's arguments are read, without running a command or opening a port. Most
 * tests walk a table of inputs and expected results, so a new case is usually one more row. They
 * cover the cleaning of text for display, the choice between command and menu, the job count of
 * convert, and the help text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/convert_command.h"
#include "app/convert_options.h"
#include "app/ports_command.h"
#include "app/receive_command.h"
#include "survey/split_command.h"

namespace halfcell {
namespace {

using Action = CommandLineAnswer::Action;

TEST(CommandLine, PrintableKeepsWholeCharactersAndNoControl) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xbc"
  // directly before "cke" would swallow the c.
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"deck.raw", "deck.raw"},
      {"a\x1b[2Jb\x7f", "a?[2Jb?"},
      {"Br\xc3\xbc"
       "cke",
       "Br\xc3\xbc"
       "cke"},                                           // a whole UTF-8 character passes
      {"\xc4\x80\xe2\x82\xac", "\xc4\x80\xe2\x82\xac"},  // continuation bytes of 0x80-0x9f too
      {"x\x9b"
       "2J",
       "x?2J"},  // a lone 8-bit CSI
      {"\xc2\x9b"
       "2J",
       "??2J"},                 // the same control, encoded
      {"\xc3", "?"},            // cut short
      {"\xc0\xaf", "??"},       // an overlong slash
      {"\xed\xa0\x80", "???"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.given), c.shown) << c.given;
}

TEST(CommandLine, CommandWordsDispatchWithTheirArgumentsAndThePortOptions) {
  struct Case {
    std::vector<std::string> arguments;
    CommandRoutine command;
    std::vector<std::string> command_arguments;
    std::string com1;
    std::string com2;
  };
  // Port options before the command word are taken out, and what follows the word is handed on
  // unchanged. Where --com1 is repeated, the later value stands.
  const Case cases[] = {
      {{"convert", "-j", "2", "a.raw"}, RunConvertCommand, {"-j", "2", "a.raw"}, "", ""},
      {{"--com2", "/dev/ttyUSB1", "receive", "--port", "COM2"},
       RunReceiveCommand,
       {"--port", "COM2"},
       "",
       "/dev/ttyUSB1"},
      // A command word after the command is that command's argument, not a second command.
      {{"ports", "convert"}, RunPortsCommand, {"convert"}, "", ""},
      {{"--com1", "/dev/ttyS4", "split", "10_00_00.tmp"},
       RunSplitCommand,
       {"10_00_00.tmp"},
       "/dev/ttyS4",
       ""},
      {{"--com1", "/dev/pts/3", "--com1", "/dev/pts/4"}, nullptr, {}, "/dev/pts/4", ""},
  };
  for (const Case& c : cases) {
    const CommandLineAnswer answer = ReadCommandLine(c.arguments);
    // A null command in a row stands for arguments without a command word, which must lead to the
    // menu.
    EXPECT_EQ(answer.action, c.command ? Action::kRunCommand : Action::kRunMenu);
    EXPECT_EQ(answer.command, c.command);
    EXPECT_EQ(answer.command_arguments, c.command_arguments);
    EXPECT_EQ(answer.com1, c.com1);
    EXPECT_EQ(answer.com2, c.com2);
  }
}

TEST(CommandLine, ConvertTakesTheJobsAttachedOrAfterTheOption) {
  // In rows with status 2 the jobs value is only a filler, as it is compared only after status 0.
  const struct {
    std::vector<std::string> arguments;
    int status;
    int jobs;
  } cases[] = {
      {{"-j", "8", "a.raw"}, 0, 8},
      {{"-j8", "a.raw"}, 0, 8},
      {{"-q", "-j12", "-j3", "a.raw"}, 0, 3},  // the last one given
      {{"a.raw", "-j", "-j8"}, 2, 0},          // -j's value is "-j8"
      {{"-j0", "a.raw"}, 2, 0},
      {{"-j-1", "a.raw"}, 2, 0},
      {{"-j=8", "a.raw"}, 2, 0},
      {{"-j8x", "a.raw"}, 2, 0},
      {{"-j99999999999", "a.raw"}, 2, 0},
  };
  for (const auto& c : cases) {
    convert::Options options;
    EXPECT_EQ(convert::ReadOptions(c.arguments, options), c.status) << c.arguments[0];
    if (c.status == 0) {
      EXPECT_EQ(options.jobs, c.jobs) << c.arguments[0];
      EXPECT_EQ(options.files, std::vector<std::string>{"a.raw"}) << c.arguments[0];
    }
  }
}

TEST(CommandLine, HelpAsksForTheMappingWithThePortOptionsGiven) {
  std::string asked;
  // The callback stands in for the real port mapping and records what it was asked.
  const CommandLineAnswer answer = ReadCommandLine(
      {"--com2", "/dev/ttyACM0", "--help"}, [&](const std::string& com1, const std::string& com2) {
        asked = com1 + "|" + com2;
        return std::string("MAPPING\n");
      });
  EXPECT_EQ(answer.action, Action::kPrintAndExit);
  EXPECT_EQ(answer.exit_status, 0);
  // Nothing before the bar: a port option that was not given arrives as an empty string.
  EXPECT_EQ(asked, "|/dev/ttyACM0");
  // The callback's text brings only its closing line end, so the first "\n" must come from help
  // text ahead of it, which puts the mapping on a line of its own.
  EXPECT_NE(answer.output.find("\nMAPPING\n"), std::string::npos);
}

}  // namespace
}  // namespace halfcell
