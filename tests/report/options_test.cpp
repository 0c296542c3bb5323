// The command line: what each option sets, and the mistakes that are usage errors.
#include "tools/report/options.h"

#include <gtest/gtest.h>

namespace halfcell::report {
namespace {

// Checks how a list of argument strings becomes options, a help or version request, or a usage
// error. Most tests pass their arguments through this helper, which unwraps the parsed variant,
// and then compare fields or the values in force that are worked out from the electrode,
// thresholds and scale. Tests that expect another outcome call the parser directly and look at
// which alternative it holds. No state is shared between tests, and none creates the files it
// names.
Options Parsed(const std::vector<std::string>& arguments) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  // The failure is recorded without ending the test, so the caller goes on with default options
  // and may report further mismatches; the message printed here is the real cause.
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    ADD_FAILURE() << "usage error: " << usage->message;
    return {};
  }
  EXPECT_TRUE(std::holds_alternative<Options>(parsed));
  // Help and version requests also reach this point. std::get would throw on them, so defaults are
  // returned after the failed expectation.
  return std::holds_alternative<Options>(parsed) ? std::get<Options>(parsed) : Options{};
}

TEST(CommandLine, DefaultsAreACopperSulfateReportEvery50mV) {
  const Options o = Parsed({"a.grd"});
  EXPECT_EQ(o.mode, Mode::kReport);
  EXPECT_EQ(o.format, PageFormat::kPdf);
  EXPECT_FALSE(o.output);
  EXPECT_EQ(o.interval, 50);
  EXPECT_FALSE(o.spacing);
  // This pair is the base the electrode tests shift from: -600 to 0 mV, low end first.
  EXPECT_EQ(o.ScaleInForce(), (std::pair<double, double>{-600, 0}));
  EXPECT_FALSE(o.auto_scale);
  EXPECT_EQ(o.colours, ColourMode::kContinuous);
  EXPECT_FALSE(o.strict);
  EXPECT_EQ(o.ThresholdsInForce().positive, -200);
  EXPECT_EQ(o.ThresholdsInForce().negative, -350);
  EXPECT_FALSE(o.jobs);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.grd"}));
}

TEST(CommandLine, OptionsTakeTheirValuesInEitherForm) {
  const Options o =
      Parsed({"--interval=25", "--spacing", "0.5", "--units", "ft", "-o", "r.pdf", "--electrode",
              "sce", "--geotiff", "-j", "8", "a.raw", "--", "-odd.grd"});
  EXPECT_EQ(o.interval, 25);
  // 0.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(o.spacing, 0.5);
  EXPECT_EQ(o.units, "ft");
  EXPECT_EQ(o.output, "r.pdf");
  EXPECT_EQ(o.electrode, Electrode::kSce);
  // No thresholds were given, so the default moves with the electrode: -200 + 75 = -125 for sce.
  EXPECT_EQ(o.ThresholdsInForce().positive, -125);
  EXPECT_TRUE(o.geotiff);
  EXPECT_EQ(o.jobs, 8);
  // With -j 8 above, these cover the other spellings of a job count: a long option with an equals
  // sign, and a short one with its digits attached.
  EXPECT_EQ(Parsed({"--jobs=3", "a.grd"}).jobs, 3);
  EXPECT_EQ(Parsed({"-j12", "a.grd"}).jobs, 12);
  // The bare -- ends the options, so -odd.grd is kept as a file name despite its dash.
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.raw", "-odd.grd"}));
}

TEST(CommandLine, AnOutputNameWithoutFormatGivesItsOwnFormat) {
  const struct {
    std::vector<std::string> arguments;
    PageFormat format;
  } cases[] = {
      {{"-o", "deck.png", "a.grd"}, PageFormat::kPng},
      {{"-o", "site/Deck.SVG", "a.grd"}, PageFormat::kSvg},
      {{"-o", "deck.pdf", "a.grd"}, PageFormat::kPdf},
      {{"-o", "deck", "a.grd"}, PageFormat::kPdf},
      {{"-o", "v1.2/deck", "a.grd"}, PageFormat::kPdf},
      {{"--format", "pdf", "-o", "deck.png", "a.grd"}, PageFormat::kPdf},  // as asked
      {{"-o", "deck.HTML", "a.grd"}, PageFormat::kHtml},
      {{"-o", "deck.htm", "a.grd"}, PageFormat::kHtml},
      {{"--format", "html", "a.grd"}, PageFormat::kHtml},
  };
  // The extension is matched without regard to case, and only in the last path component:
  // v1.2/deck has none and stays PDF. An explicit --format wins over the name.
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.arguments).format, c.format) << c.arguments[1];
  // Several surveys cannot share one PNG: the usage error names the way out.
  EXPECT_TRUE(
      std::holds_alternative<UsageError>(ParseCommandLine({"-o", "x.png", "a.grd", "b.grd"})));
  // An HTML report, like a PDF, holds them all in one file.
  EXPECT_EQ(Parsed({"-o", "x.html", "a.grd", "b.grd"}).format, PageFormat::kHtml);
}

TEST(CommandLine, TheScaleMovesWithTheElectrodeUnlessSet) {
  // The default scale shifts by the same 75 mV as the thresholds: -600 + 75 = -525 and 0 + 75 =
  // 75.
  EXPECT_EQ(Parsed({"--electrode", "sce", "a.grd"}).ScaleInForce(),
            (std::pair<double, double>{-525, 75}));
  // Thresholds given by hand leave the scale alone; it still follows the electrode, here by 119
  // mV: -600 + 119 = -481.
  EXPECT_EQ(Parsed({"--electrode", "agcl", "--thresholds", "-100,-250", "a.grd"}).ScaleInForce(),
            (std::pair<double, double>{-481, 119}));
  // A scale given by hand is not shifted for the electrode, and its ends are put in ascending
  // order.
  EXPECT_EQ(Parsed({"--electrode", "sce", "--scale", "0,-500", "a.grd"}).ScaleInForce(),
            (std::pair<double, double>{-500, 0}));
  EXPECT_TRUE(Parsed({"--scale", "auto", "a.grd"}).auto_scale);
  // The last --scale wins, so a numeric one also clears an earlier auto.
  EXPECT_FALSE(Parsed({"--scale", "auto", "--scale", "-500,0", "a.grd"}).auto_scale);
}

TEST(CommandLine, SurveyFactsAndTheSwitches) {
  const Options o =
      Parsed({"--structure", "Bridge 12", "--element=deck", "--date", "2024-02-29", "--operator",
              "J. Smith", "--notes", "dry, 14 C", "--origin", "100,-5", "--colours", "classes",
              "--volts", "--strict", "--probability", "a.grd"});
  EXPECT_EQ(o.facts.structure, "Bridge 12");
  EXPECT_EQ(o.facts.element, "deck");
  // 2024 is a leap year, so the day is accepted; the same day in 2023 is among the usage errors
  // below.
  EXPECT_EQ(o.facts.date, "2024-02-29");
  EXPECT_EQ(o.facts.operator_name, "J. Smith");
  EXPECT_EQ(o.facts.notes, "dry, 14 C");
  EXPECT_EQ(o.origin_x, 100);
  EXPECT_EQ(o.origin_y, -5);
  EXPECT_EQ(o.colours, ColourMode::kByClass);
  EXPECT_TRUE(o.volts && o.strict && o.probability);
}

TEST(CommandLine, ThresholdsAreSetDirectlyInEitherOrder) {
  // The larger number becomes the positive limit whichever comes first, and neither is shifted for
  // the electrode.
  for (const char* given : {"-150,-300", "-300,-150"}) {
    const Options o = Parsed({"--electrode", "agcl", "--thresholds", given, "a.grd"});
    EXPECT_EQ(o.ThresholdsInForce().positive, -150) << given;
    EXPECT_EQ(o.ThresholdsInForce().negative, -300) << given;
    EXPECT_EQ(o.electrode, Electrode::kAgCl);
  }
}

TEST(CommandLine, ModesAndHelp) {
  EXPECT_EQ(Parsed({"--stats", "a.grd"}).mode, Mode::kStats);
  EXPECT_EQ(Parsed({"--json", "a.grd"}).mode, Mode::kJson);
  EXPECT_EQ(Parsed({"--show", "a.grd"}).mode, Mode::kShow);
  // Two surveys may be asked for as PNG as long as no single output name is given for both.
  EXPECT_EQ(Parsed({"--format", "png", "a.grd", "b.grd"}).format, PageFormat::kPng);
  // Help is honoured even after a file name, and the next two lines show that neither it nor the
  // version needs a file.
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(ParseCommandLine({"a.grd", "--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(ParseCommandLine({"-h"})));
  EXPECT_TRUE(std::holds_alternative<VersionRequest>(ParseCommandLine({"--version"})));
}

TEST(CommandLine, AValueIsTakenAsItIsAndAnAliasReadsAsItsOption) {
  const Options o = Parsed({"--units", "--strict", "--colors", "classes", "-o", "-", "a.grd"});
  // An option that needs a value takes the next argument even if it looks like an option, so
  // --strict is used up here and the switch stays off.
  EXPECT_EQ(o.units, "--strict");
  EXPECT_FALSE(o.strict);
  EXPECT_EQ(o.colours, ColourMode::kByClass);
  EXPECT_EQ(o.output, "-");
  const auto missing = ParseCommandLine({"a.grd", "--colors"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(missing));
  // The message repeats the alias as it was typed, not the --colours it stands for.
  EXPECT_EQ(std::get<UsageError>(missing).message, "option --colors needs a value");
}

TEST(CommandLine, HelpSetsEachOptionWithItsValueBeforeItsTextInOneColumn) {
  const std::string help = UsageText();
  // The leading newline ties each entry to the start of a line, and the spaces are part of the
  // check: every description starts after 25 characters.
  for (const char* line : {"\n  -o, --output FILE      the report (default <base>.pdf",
                           "\n                         for several); a name ending in .svg",
                           "\n      --date YYYY-MM-DD  the survey's date\n",
                           "\n      --strict           any warning is an error",
                           "\n  -h, --help             this text\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

TEST(CommandLine, MistakesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--stats"},
      {"--bogus", "a.grd"},
      {"--interval", "0", "a.grd"},
      {"--interval", "-50", "a.grd"},
      {"--spacing", "one", "a.grd"},
      {"--interval"},
      {"--electrode", "zinc", "a.grd"},
      {"--thresholds", "-200", "a.grd"},
      {"--thresholds", "-200,x", "a.grd"},
      {"--thresholds", "-350,-350", "a.grd"},
      {"--format", "jpeg", "a.grd"},
      {"--scale", "-600", "a.grd"},
      {"--scale", "-300,-300", "a.grd"},
      {"--colours", "rainbow", "a.grd"},
      {"--date", "2023-02-29", "a.grd"},
      {"--date", "14.05.2026", "a.grd"},
      {"--origin", "5", "a.grd"},
      {"--strict=yes", "a.grd"},
      {"--stats", "--json", "a.grd"},
      {"--json", "-o", "x.pdf", "a.grd"},
      {"--format", "svg", "-o", "x.svg", "a.grd", "b.grd"},
      {"--stats=yes", "a.grd"},
      {"--output=", "a.grd"},
      {"-o=r.pdf", "a.grd"},
      {"-j", "0", "a.grd"},
      {"-j", "2.5", "a.grd"},
      {"--jobs", "-3", "a.grd"},
      {"-j", "8x", "a.grd"},
      {"-j"},
      {"-j0", "a.grd"},
      {"-j8x", "a.grd"},
      {"-j=8", "a.grd"},
      {"-j-2", "a.grd"},
      {"-j99999999999", "a.grd"},
  };
  // Each list must fail for its own reason, so the rest of it is kept valid, usually by naming
  // a.grd; without a file the missing input alone would be an error.
  for (const auto& arguments : cases) {
    std::string line;
    for (const auto& a : arguments) line += a + " ";
    EXPECT_TRUE(std::holds_alternative<UsageError>(ParseCommandLine(arguments))) << line;
  }
}

}  // namespace
}  // namespace halfcell::report
