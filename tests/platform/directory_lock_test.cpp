// The directory lock: who shares it, and that only LockAndRecover finishes what a run that is
// gone left in the directory.
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/checks.h"
#include "support/private_names.h"
#include "support/scratch_directory.h"

namespace halfcell {
namespace {

using platform::DirectoryLock;
using test_support::NamesIn;

class DirectoryLockTest : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_;
  // Another program's try at the lock, without waiting: whether it got it.
  static bool OtherGets(int kind) {
    // An flock lock belongs to the open file description, so this fresh open competes with a
    // DirectoryLock held by the same process just as another program would.
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool got = flock(fd, kind | LOCK_NB) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    // Closing also drops a lock the try was granted, so one check cannot block the next.
    close(fd);
    // Only a lock held elsewhere gives EWOULDBLOCK; a failed open would show up here as EBADF.
    if (!got) {
      EXPECT_EQ(error, EWOULDBLOCK);
    }
    return got;
  }
};

TEST_F(DirectoryLockTest, ASplitHoldsItAloneAndConversionsShareIt) {
  {
    const auto lock = DirectoryLock::LockAndRecover("survey.raw", DirectoryLock::Use::kSplit);
    EXPECT_EQ(lock.open_error(), 0);
    EXPECT_FALSE(OtherGets(LOCK_SH));
  }
  {
    const auto lock = DirectoryLock::LockAndRecover("survey.raw", DirectoryLock::Use::kConversion);
    // A granted shared try alone would also fit no lock at all; the refused exclusive one shows
    // that a shared lock is held.
    EXPECT_TRUE(OtherGets(LOCK_SH));
    EXPECT_FALSE(OtherGets(LOCK_EX));
  }
  EXPECT_TRUE(OtherGets(LOCK_EX));
}

TEST_F(DirectoryLockTest, OnlyLockAndRecoverClearsWhatAGoneRunLeft) {
  const std::string owner = test_support::GoneOwner();
  const std::string leftover = ".deck.grd.~w" + owner + "AAAAAA";
  std::ofstream(leftover) << "half a grid";
  // The mark tells a sweep that a gone run may have left files here.
  test_support::MarkRunOf(".", owner);
  platform::ForgetSweeps();
  { DirectoryLock lock("deck.raw", DirectoryLock::Use::kConversion); }
  // Same name and use as the next lock, so only the recovery can explain the different outcome.
  EXPECT_EQ(NamesIn("."), std::vector<std::string>{leftover});
  { const auto lock = DirectoryLock::LockAndRecover("deck.raw", DirectoryLock::Use::kConversion); }
  EXPECT_EQ(NamesIn("."), std::vector<std::string>{});
}

TEST_F(DirectoryLockTest, AMissingDirectoryIsNotLockedAndSaysWhy) {
  const auto lock = DirectoryLock::LockAndRecover("missing/deck.raw", DirectoryLock::Use::kSplit);
  EXPECT_EQ(lock.open_error(), ENOENT);
  // An exclusive try succeeds, so the failed lock did not fall back to the current directory.
  EXPECT_TRUE(OtherGets(LOCK_EX));
}

}  // namespace
}  // namespace halfcell
