#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/run_end.h"

namespace halfcell::platform {
namespace {

std::string DirectoryOf(const std::string& near) {
  std::size_t slash = near.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return near.substr(0, slash);
}

// A waiting program looks again after 1 ms, then after twice as long each time up to 50 ms:
// a short wait (another program's last rename) ends at once, a long one costs nothing.
constexpr long kFirstRetryNanoseconds = 1'000'000;
constexpr long kLongestRetryNanoseconds = 50'000'000;

}  // namespace

DirectoryLock::DirectoryLock(const std::string& near, Use use,
                             const std::function<void()>& waiting) {
  do {
    fd_ = open(DirectoryOf(near).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && CallAgain(errno));
  // A directory that cannot be opened holds nothing to protect: the file operations that
  // follow meet the same cause and report it as theirs.
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  bool told = false;
  long retry = kFirstRetryNanoseconds;
  const int kind = use == Use::kSplit ? LOCK_EX : LOCK_SH;
  // A blocking flock would not wake for a signal whose handler restarts calls, so the wait
  // polls, sleeping between tries, and looks for an ending signal each time.
  for (;;) {
    if (flock(fd_, kind | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    if (CallAgain(errno)) continue;
    // No locks here (ENOLCK, EINVAL): go on unlocked. EINTR here means an ending signal came.
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (!told && waiting) waiting();
    told = true;
    try {
      CheckEndingSignal();
    } catch (...) {
      close(fd_);
      fd_ = -1;
      throw;
    }
    timespec pause{0, retry};
    nanosleep(&pause, nullptr);
    retry = std::min(retry * 2, kLongestRetryNanoseconds);
  }
}

DirectoryLock DirectoryLock::LockAndRecover(const std::string& near, Use use,
                                            const std::function<void()>& waiting) {
  DirectoryLock lock(near, use, waiting);
  if (lock.held_) Files().SweepDirectory(near);
  return lock;
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : fd_(other.fd_), open_error_(other.open_error_), held_(other.held_) {
  other.fd_ = -1;
  other.held_ = false;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace halfcell::platform
