#include "app/convert_workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ground/ascii.h"
#include "support/scratch_directory.h"

namespace halfcell::convert {
namespace {

// The work a file asks for is in its name: "ok" converts, "fail" fails with a field's error,
// "kill" dies by SIGKILL and "quit" ends without a word, both in the middle of the file. Every
// conversion holds a marker named for its outputs, which a second one of the same outputs
// meets, and appends its place in the list to its outputs' log, so that the order shows.
Result FakeConversion(const Survey& survey, std::size_t index) {
  const std::string key = platform::AsciiUpper(survey.output_base.substr(
      survey.output_base.rfind('/') == std::string::npos ? 0 : survey.output_base.rfind('/') + 1));
  const std::string marker = "running-" + key;
  Result result;
  const int held = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (held < 0) {
    result.lost = "ran at the same time as another of its outputs";
    return result;
  }
  close(held);
  std::ofstream("log-" + key, std::ios::app) << index << '\n';
  // Long enough for the other workers to be in the middle of theirs.
  usleep(2000);
  unlink(marker.c_str());
  const std::string what = survey.typed.substr(0, survey.typed.find('-'));
  if (what == "kill") raise(SIGKILL);
  if (what == "quit") _exit(0);
  if (what == "fail") {
    result.number = 13;
    result.where = "ConvertSurvey";
    result.line = 17;
    return result;
  }
  result.converted = true;
  result.nx = static_cast<int>(index);
  result.ny = 3;
  result.readings = getpid();
  result.minimum = -458.25f;
  result.maximum = -175.5f;
  return result;
}

std::string Shown(const Result& r) {
  if (!r.lost.empty()) return r.lost;
  if (!r.converted) {
    return "error " + std::to_string(r.number) + " in " + r.where + " line " +
           std::to_string(r.line);
  }
  return std::to_string(r.nx) + " x " + std::to_string(r.ny) + " " + std::to_string(r.minimum) +
         " " + std::to_string(r.maximum);
}

struct Reported {
  std::vector<std::string> typed;  // as reported, in order
  std::vector<std::string> shown;
  std::set<long> converters;  // the processes that converted
};

Reported Convert(const std::vector<std::string>& names, int jobs) {
  std::vector<Survey> surveys;
  for (const std::string& name : names) {
    // The part after '=' is where the outputs go, when it differs from the name.
    const std::size_t equals = name.find('=');
    const std::string typed = name.substr(0, equals);
    surveys.push_back(
        {typed, typed, equals == std::string::npos ? typed : name.substr(equals + 1), true});
  }
  Reported run;
  ConvertInWorkers(
      surveys, jobs,
      [&](const Survey& survey) {
        return FakeConversion(survey, static_cast<std::size_t>(&survey - surveys.data()));
      },
      [&](const Survey& survey, const Result& result) {
        run.typed.push_back(survey.typed);
        run.shown.push_back(Shown(result));
        if (result.converted) run.converters.insert(result.readings);
      });
  return run;
}

std::vector<std::string> Numbered(const std::string& what, int first, int count) {
  std::vector<std::string> names;
  for (int n = first; n < first + count; ++n) names.push_back(what + "-" + std::to_string(n));
  return names;
}

std::string Converted(int index) {
  return std::to_string(index) + " x 3 " + std::to_string(-458.25f) + " " + std::to_string(-175.5f);
}

TEST(ConvertWorkers, EveryFileIsReportedInItsPlaceWhateverHappensToItsWorker) {
  constexpr char kKilled[] = "its worker was ended by signal 9";
  constexpr char kQuit[] = "its worker ended without a result";
  constexpr char kFailed[] = "error 13 in ConvertSurvey line 17";
  struct Case {
    const char* what;
    int jobs;
    std::vector<std::string> names;
    // By place: what is not listed converted.
    std::vector<std::pair<int, std::string>> not_converted;
  };
  auto joined = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"more files than workers", 3, Numbered("ok", 0, 40), {}},
      {"more workers than files", 8, Numbered("ok", 0, 3), {}},
      {"a failure among conversions",
       2,
       joined({Numbered("ok", 0, 4), {"fail-4"}, Numbered("ok", 5, 4)}),
       {{4, kFailed}}},
      {"a worker killed in the middle of a file",
       2,
       joined({Numbered("ok", 0, 5), {"kill-5"}, Numbered("ok", 6, 10)}),
       {{5, kKilled}}},
      {"a worker that ends without a result",
       2,
       joined({Numbered("ok", 0, 3), {"quit-3"}, Numbered("ok", 4, 6)}),
       {{3, kQuit}}},
      {"every worker killed, more than once",
       2,
       Numbered("kill", 0, 5),
       {{0, kKilled}, {1, kKilled}, {2, kKilled}, {3, kKilled}, {4, kKilled}}},
      {"a killed worker next to a failure, one worker",
       1,
       {"fail-0", "kill-1", "ok-2", "fail-3"},
       {{0, kFailed}, {1, kKilled}, {3, kFailed}}},
  };
  for (const Case& c : cases) {
    test_support::ScratchDirectory scratch;
    const Reported run = Convert(c.names, c.jobs);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.names.size(); ++i) expected.push_back(Converted(i));
    for (const auto& [at, shown] : c.not_converted) expected[at] = shown;
    EXPECT_EQ(run.typed, c.names) << c.what;
    EXPECT_EQ(run.shown, expected) << c.what;
    // Forked once each, and again only for one that died: not once per file, and never this
    // process.
    std::size_t deaths = 0;
    for (const auto& [at, shown] : c.not_converted) deaths += shown != kFailed;
    EXPECT_LE(run.converters.size(), static_cast<std::size_t>(c.jobs) + deaths) << c.what;
    EXPECT_EQ(run.converters.count(getpid()), 0u) << c.what;
  }
}

std::vector<int> Logged(const std::string& key) {
  std::ifstream log("log-" + key);
  std::vector<int> order;
  for (int index; log >> index;) order.push_back(index);
  return order;
}

TEST(ConvertWorkers, FilesWithTheSameOutputsRunOneAfterTheOtherInTheirOrder) {
  test_support::ScratchDirectory scratch;
  std::filesystem::create_directory("sub");
  // The same outputs named four ways: letter case, and two spellings of one directory.
  std::vector<std::string> names;
  std::vector<int> same;
  for (int round = 0; round < 6; ++round) {
    for (const char* name :
         {"ok-a=sub/deck", "ok-b=sub/DECK", "ok-c=./sub/Deck", "ok-d=sub//deck"}) {
      same.push_back(static_cast<int>(names.size()));
      names.push_back(name);
      for (const std::string& other : Numbered("ok", static_cast<int>(names.size()), 3))
        names.push_back(other);
    }
  }
  const Reported run = Convert(names, 6);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) expected.push_back(Converted(i));
  EXPECT_EQ(run.shown, expected);
  EXPECT_EQ(Logged("DECK"), same);
}

TEST(ConvertWorkers, OneWorkerWhereADirectoryOfTheFilesSerialisesItsRequests) {
  const auto named = [](const std::string& base, const std::string& output_base) {
    Survey survey;
    survey.typed = base;
    survey.base = base;
    survey.output_base = output_base;
    return survey;
  };
  std::vector<std::string> looked;
  const auto fat_only = [&](const std::string& directory) {
    looked.push_back(directory);
    return directory.starts_with("/fat/");
  };
  // Read from FAT, written elsewhere; written to FAT; both elsewhere.
  EXPECT_EQ(WorkersFor({named("a", "a"), named("/fat/b", "/out/b")}, 8, fat_only), 1);
  EXPECT_EQ(looked, (std::vector<std::string>{"", "/fat/"}));
  EXPECT_EQ(WorkersFor({named("/in/b", "/fat/x/b")}, 8, fat_only), 1);
  looked.clear();
  EXPECT_EQ(
      WorkersFor({named("d/a", "d/a"), named("d/b", "d/b"), named("e/c", "d/c")}, 8, fat_only), 8);
  // Each directory once.
  EXPECT_EQ(looked, (std::vector<std::string>{"d/", "e/"}));
  // A name the conversion refuses at once reaches no directory.
  Survey refused = named("/fat/c", "/fat/c");
  refused.representable = false;
  EXPECT_EQ(WorkersFor({named("a", "a"), refused}, 8, fat_only), 8);
  looked.clear();
  EXPECT_EQ(WorkersFor({named("/fat/a", "/fat/a")}, 1, fat_only), 1);
  EXPECT_TRUE(looked.empty());
}

}  // namespace
}  // namespace halfcell::convert
