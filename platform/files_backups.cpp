/*
 * Compares files byte by byte and finds free or taken backup numbers by asking the disk on each
 * call, so no backup number is remembered here. BackedUpAlready joins the two: it searches for the
 * first free number, then compares contents with the backup just below it. The only lasting state
 * is the process-wide set of devices behind NoExchange, which RefuseExchange fills and
 * ExchangeRefused reads.
 */
#include "platform/files_backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/files_system.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {
namespace {

// Reads up to `n` bytes, fewer only at the end of the file; -1 on a failure.
ssize_t ReadFull(int fd, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t part = read(fd, buffer + got, n - got);
    // A retried read goes on at the same offset, since `got` has not moved.
    if (part < 0 && CallAgain(errno)) continue;
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<ssize_t>(got);
}

bool SameBytes(int fa, int fb) {
  std::vector<char> ba(65536), bb(65536);
  for (;;) {
    const ssize_t na = ReadFull(fa, ba.data(), ba.size());
    const ssize_t nb = ReadFull(fb, bb.data(), bb.size());
    // ReadFull comes up short only at the end of a file, so unequal counts mean unequal lengths.
    if (na < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
  }
}

std::string BackupName(const std::string& path, unsigned number) {
  return path + ".~" + std::to_string(number) + "~";
}

// The first number that no numbered backup of `path` takes.
unsigned FreeBackupNumber(const std::string& path) {
  unsigned number = 1;
  while (Present(BackupName(path, number))) ++number;
  return number;
}

std::set<dev_t>& NoExchange() {
  static std::set<dev_t> devices;
  return devices;
}

}  // namespace

bool SameContent(const std::string& a, const std::string& b) {
  const int fa = OpenFile(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int fb = OpenFile(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  struct stat sa, sb;
  // Files of different sizes are told apart here without reading either.
  if (same) same = fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
  if (same) same = SameBytes(fa, fb);
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

std::string NextBackupName(const std::string& path) {
  return BackupName(path, FreeBackupNumber(path));
}

bool BackedUpAlready(const std::string& old, const std::string& path) {
  const unsigned free = FreeBackupNumber(path);
  // With ~1~ and ~2~ taken, `free` is 3 and ~2~ is compared; a `free` of 1 means there is no
  // backup to compare.
  return free > 1 && SameContent(old, BackupName(path, free - 1));
}

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }
bool ExchangeRefused(dev_t device) { return NoExchange().count(device) != 0; }
void RefuseExchange(dev_t device) { NoExchange().insert(device); }

}  // namespace halfcell::platform::files_internal
