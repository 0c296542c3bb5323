// Surveys whose fields are long: one reading as long as the survey, and readings padded with
// letters to 150 MB. Each converts in a child process of its own, whose high-water mark of
// resident memory (ru_maxrss from wait4) is its conversion's, and must stay within 64 MB above
// that of the same survey with short readings: the memory follows the number of tokens, never
// their length. A long reading with a blank, which goes to the work file as its value, shows
// that the long-text path keeps that rule.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "grid/convert.h"
#include "ground/failure.h"
#include "support/fake_files.h"
#include "support/program_state.h"
#include "support/scratch_directory.h"
#include "textrec/text_file.h"

namespace halfcell {
namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr std::size_t kMiB = 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Writes the survey piece by piece, so that neither this process nor the child holds it.
void WriteSurvey(const std::string& name, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  write(file);
  ASSERT_EQ(std::fclose(file), 0);
}

void PutRepeated(std::FILE* file, char c, std::size_t count) {
  const std::string block(64 * 1024, c);
  for (; count > block.size(); count -= block.size())
    std::fwrite(block.data(), 1, block.size(), file);
  std::fwrite(block.data(), 1, count, file);
}

struct Peak {
  int ended_with;  // the ErrorNumber, 0, or -1 for a child that broke
  double megabytes;
};

Peak ConvertInChild(const std::string& base) {
  std::fflush(nullptr);
  // A child starts with the resident memory of this process, which earlier tests of a run of
  // the whole program may have left in the heap: what is free of it goes back first.
  malloc_trim(0);
  const pid_t child = fork();
  if (child == 0) {
    int ended_with = 0;
    try {
      ConvertSurveyFile(base, nullptr);
    } catch (const Failure& failure) {
      ended_with = failure.number;
    } catch (...) {
      ended_with = 255;
    }
    _exit(ended_with);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return {-1, 0};
  const int ended_with = WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
  return {ended_with, static_cast<double>(usage.ru_maxrss) * 1024.0 / kMB};
}

class SurveyMemoryTest : public test_support::FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the program's";
  }
  // Converts l.raw and s.raw, the same survey with long and with short readings, and checks
  // the budget; the long one's grid file's first lines come back for a look.
  std::string ConvertWithinBudget() {
    const Peak short_peak = ConvertInChild("s");
    EXPECT_EQ(short_peak.ended_with, 0);
    const double survey_mb = static_cast<double>(std::filesystem::file_size("l.raw")) / kMB;
    const Peak peak = ConvertInChild("l");
    EXPECT_EQ(peak.ended_with, 0);
    EXPECT_LE(peak.megabytes, short_peak.megabytes + 64)
        << "survey " << survey_mb << " MB, peak " << peak.megabytes << " MB, with short readings "
        << short_peak.megabytes << " MB";
    std::string head(64, '\0');
    std::FILE* grid = std::fopen("l.grd", "rb");
    if (grid == nullptr) return "";
    head.resize(std::fread(head.data(), 1, head.size(), grid));
    std::fclose(grid);
    return head;
  }
  test_support::ScratchDirectory scratch_;
};

TEST_F(SurveyMemoryTest, OneReadingAsLongAsTheSurvey) {
  for (const char* name : {"l.raw", "s.raw"}) {
    WriteSurvey(name, [&](std::FILE* file) {
      std::fputs("-250", file);
      if (name[0] == 'l') PutRepeated(file, 'a', 150 * kMiB);
      std::fputs("\r\n-57328\r\n-57312\r\n", file);
    });
  }
  EXPECT_EQ(ConvertWithinBudget(), "DSAA\r\n 1  1 \r\n0 0\r\n0 0\r\n-250 -250\r\n-250 \r\r\n");
}

TEST_F(SurveyMemoryTest, ReadingsPaddedWithLettersTo150MB) {
  constexpr int kSide = 127;
  constexpr std::size_t kReading = 150 * kMiB / (kSide * (kSide + 1));
  for (const char* name : {"l.raw", "s.raw"}) {
    WriteSurvey(name, [&](std::FILE* file) {
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          std::fprintf(file, "-%d", 200 + (x + y) % 300);
          if (name[0] == 'l') PutRepeated(file, static_cast<char>('a' + x % 26), kReading - 6);
          std::fputs("\r\n", file);
        }
        std::fputs("-57328\r\n", file);
      }
      std::fputs("-57312\r\n", file);
    });
  }
  const std::string header = "DSAA\r\n 127  127 \r\n0 126\r\n0 126\r\n-452 -200\r\n";
  EXPECT_EQ(ConvertWithinBudget().substr(0, header.size()), header);
}

using LongReadingTest = test_support::FreshRunTest;

// A quoted reading with a blank in it would split on read-back, so it is written as its value,
// however long it is.
TEST_F(LongReadingTest, AReadingWithABlankGoesToTheWorkFileAsItsValue) {
  test_support::FakeFiles files;
  const std::string zeros(OutputFile::kPrivateBlock, '0');
  files.Set("q.raw", "\"-2.5" + zeros + " 1\"\r\n-57328\r\n");
  ConvertSurveyFile("q", nullptr);
  EXPECT_EQ(files.removed_scratch["q"], " 1 \r\n 1 \r\n0 0 \r\n0 0 \r\n-2.5 -2.5 \r\n-2.5\r\n");
}

}  // namespace
}  // namespace halfcell
