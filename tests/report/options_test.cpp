// The command line: what each option sets, and the mistakes that are usage errors.
#include "tools/report/options.h"

#include <gtest/gtest.h>

namespace halfcell::report {
namespace {

Options Parsed(const std::vector<std::string>& arguments) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    ADD_FAILURE() << "usage error: " << usage->message;
    return {};
  }
  EXPECT_TRUE(std::holds_alternative<Options>(parsed));
  return std::holds_alternative<Options>(parsed) ? std::get<Options>(parsed) : Options{};
}

TEST(CommandLine, DefaultsAreACopperSulfateReportEvery50mV) {
  const Options o = Parsed({"a.grd"});
  EXPECT_EQ(o.mode, Mode::kReport);
  EXPECT_EQ(o.format, PageFormat::kPdf);
  EXPECT_FALSE(o.output);
  EXPECT_EQ(o.interval, 50);
  EXPECT_EQ(o.spacing, 1);
  EXPECT_EQ(o.ThresholdsInForce().positive, -200);
  EXPECT_EQ(o.ThresholdsInForce().negative, -350);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.grd"}));
}

TEST(CommandLine, OptionsTakeTheirValuesInEitherForm) {
  const Options o = Parsed({"--interval=25", "--spacing", "0.5", "--units", "ft", "-o", "r.pdf",
                            "--electrode", "sce", "--geotiff", "a.raw", "--", "-odd.grd"});
  EXPECT_EQ(o.interval, 25);
  EXPECT_EQ(o.spacing, 0.5);
  EXPECT_EQ(o.units, "ft");
  EXPECT_EQ(o.output, "r.pdf");
  EXPECT_EQ(o.electrode, Electrode::kSce);
  EXPECT_EQ(o.ThresholdsInForce().positive, -125);
  EXPECT_TRUE(o.geotiff);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.raw", "-odd.grd"}));
}

TEST(CommandLine, ThresholdsAreSetDirectlyInEitherOrder) {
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
  EXPECT_EQ(Parsed({"--format", "png", "a.grd", "b.grd"}).format, PageFormat::kPng);
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(ParseCommandLine({"a.grd", "--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(ParseCommandLine({"-h"})));
  EXPECT_TRUE(std::holds_alternative<VersionRequest>(ParseCommandLine({"--version"})));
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
      {"--format", "jpeg", "a.grd"},
      {"--stats", "--json", "a.grd"},
      {"--json", "-o", "x.pdf", "a.grd"},
      {"--format", "svg", "-o", "x.svg", "a.grd", "b.grd"},
      {"--stats=yes", "a.grd"},
  };
  for (const auto& arguments : cases) {
    std::string line;
    for (const auto& a : arguments) line += a + " ";
    EXPECT_TRUE(std::holds_alternative<UsageError>(ParseCommandLine(arguments))) << line;
  }
}

}  // namespace
}  // namespace halfcell::report
