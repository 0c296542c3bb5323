// An output never replaces a file that the user could not have rewritten, although the
// directory would let a rename do it. Root may write any file, so where the tests run as root
// (as CI does) each case runs in a child that has given root up; elsewhere the child is the
// user's own, and the files it meets are read-only to it either way.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "platform/files.h"
#include "support/checks.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

using test_support::FailureOf;
using test_support::FileBytes;
using test_support::NamesIn;

// The unprivileged user of a Debian system.
constexpr uid_t kNobody = 65534;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}

// Run in the child, in the scratch directory: `on_disk` is left read-only, root gives the
// directory to an unprivileged user and becomes that user, then `create` must be refused
// with 75 and leave the old file as the only name, whole.
void RefusedAsAnUnprivilegedUser(const std::string& on_disk, const std::function<void()>& create) {
  std::ofstream(on_disk, std::ios::binary) << "old";
  if (chmod(on_disk.c_str(), 0444) != 0) Fail("chmod");
  if (geteuid() == 0) {
    if (chown(".", kNobody, kNobody) != 0) Fail("chown");
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      Fail("cannot become an unprivileged user");
    }
  }
  const ErrorNumber number = FailureOf(create);
  if (number != err::kPathFileAccessError) Fail("raised " + std::to_string(number));
  if (NamesIn(".") != std::vector<std::string>{on_disk}) Fail("the directory changed");
  if (FileBytes(on_disk) != "old") Fail("the old file changed");
  std::_Exit(0);
}

TEST(ReadOnlyTargetDeathTest, AnOutputOverAFileTheUserCannotWriteIsRefused) {
  const struct {
    const char* name;
    std::string on_disk;
    std::function<void()> create;
  } cases[] = {
      {"an output of the same name", "SURVEY.GRD",
       [] { platform::Files().CreateOutput("SURVEY.GRD"); }},
      {"a split's output of the name in another case", "survey.dat",
       [] {
         platform::OutputGroup split(platform::FileService::OldFiles::kNumberedBackup);
         platform::Files().CreateOutput("SURVEY.DAT");
       }},
      {"an output in place", "10_11_12.tmp",
       [] { platform::Files().CreateInPlace("10_11_12.tmp"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory scratch;
    EXPECT_EXIT(RefusedAsAnUnprivilegedUser(c.on_disk, c.create), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace halfcell
