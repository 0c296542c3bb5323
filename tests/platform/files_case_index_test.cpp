// The names of a directory by their case-folded form: what a look-up finds after names come
// and go, in a table big enough to grow many times and with removed names between the
// others' slots.
#include "platform/files_case_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace halfcell::platform::files_internal {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CaseIndexListingTest, FindsEverySpellingOfANameAndOnlyThose) {
  CaseIndex::Listing names;
  for (const char* name : {".", "..", "deck.raw", "DECK.RAW", "Deck.Raw", "deck.ra", "deck.rawx",
                           "\xe9t\xe9.raw", "\xc9T\xc9.RAW"}) {
    names.Add(name);
  }
  struct Case {
    const char* look;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"deck.raw", {"DECK.RAW", "Deck.Raw", "deck.raw"}},
      {"dEcK.rAw", {"DECK.RAW", "Deck.Raw", "deck.raw"}},
      {"deck.ra", {"deck.ra"}},
      {"deck", {}},
      {".", {}},
      // Only the ASCII letters fold: an 8-bit letter and its capital are two names.
      {"\xe9T\xe9.RAW", {"\xe9t\xe9.raw"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(names.Matching(c.look)), c.found) << c.look;
  EXPECT_TRUE(names.Has("DECK.RAW"));
  EXPECT_FALSE(names.Has("deck.RAW"));
}

TEST(CaseIndexListingTest, RemovedNamesGoAndTheOthersStayFoundAsTheTableGrows) {
  CaseIndex::Listing names;
  for (int i = 0; i < 5000; ++i) {
    names.Add("File_" + std::to_string(i) + ".raw");
    names.Add("FILE_" + std::to_string(i) + ".RAW");
  }
  for (int i = 0; i < 5000; i += 2) names.Remove("File_" + std::to_string(i) + ".raw");
  names.Remove("not_there.raw");
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "file_" + std::to_string(i) + ".raw";
    std::vector<std::string> expected = {"FILE_" + std::to_string(i) + ".RAW"};
    if (i % 2 == 1) expected.push_back("File_" + std::to_string(i) + ".raw");
    ASSERT_EQ(Sorted(names.Matching(name)), expected) << name;
  }
  // A name removed and added again is found once.
  names.Remove("FILE_7.RAW");
  names.Add("FILE_7.RAW");
  EXPECT_EQ(Sorted(names.Matching("File_7.raw")),
            (std::vector<std::string>{"FILE_7.RAW", "File_7.raw"}));
}

}  // namespace
}  // namespace halfcell::platform::files_internal
