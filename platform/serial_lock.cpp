#include "platform/serial_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ground/errors.h"

namespace halfcell::platform {
namespace {

std::string Resolved(const std::string& device) {
  char* real = realpath(device.c_str(), nullptr);
  if (real == nullptr) return device;
  std::string path = real;
  std::free(real);
  return path;
}

bool ProcessExists(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The id in a lock file: ten characters of decimal digits (older tools wrote a binary int of
// four bytes; that form is read too).
int PidInLockFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got == 4) {
    int binary = 0;
    static_assert(sizeof binary == 4);
    std::string_view(text, 4).copy(reinterpret_cast<char*>(&binary), 4);
    return binary > 0 ? binary : 0;
  }
  if (got <= 0) return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 && pid < (1L << 30) ? static_cast<int>(pid) : 0;
}

// Written under a name of our own and linked into place, so that the lock appears whole or
// not at all, and two programs that race for it cannot both win.
bool CreateLock(const std::string& path) {
  const std::string temporary = LockDirectory() + "/LTMP." + std::to_string(getpid());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
  const bool written = write(fd, text, length) == length;
  close(fd);
  const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
  const int error = errno;
  unlink(temporary.c_str());
  errno = linked ? 0 : (written ? error : EIO);
  return linked;
}

}  // namespace

std::string LockDirectory() {
  const char* chosen = std::getenv("HALFCELL_LOCK_DIR");
  return chosen != nullptr && *chosen != '\0' ? chosen : "/run/lock";
}

std::string LockFilePath(const std::string& device) {
  std::string name = Resolved(device);
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return LockDirectory() + "/LCK.." + name;
}

LockHolder ReadLockHolder(const std::string& device) {
  LockHolder holder;
  holder.pid = PidInLockFile(LockFilePath(device));
  holder.live = ProcessExists(holder.pid);
  return holder;
}

std::vector<int> OpenersOf(const std::string& device) {
  std::vector<int> openers;
  struct stat target {};
  if (stat(device.c_str(), &target) != 0) return openers;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return openers;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) continue;  // another user's process
    while (const dirent* fd = readdir(dir)) {
      if (fd->d_name[0] == '.') continue;
      struct stat open_file {};
      if (stat((fds + "/" + fd->d_name).c_str(), &open_file) != 0) continue;
      if (S_ISCHR(open_file.st_mode) && open_file.st_rdev == target.st_rdev) {
        openers.push_back(static_cast<int>(pid));
        break;
      }
    }
    closedir(dir);
  }
  closedir(proc);
  return openers;
}

std::string ProgramOf(int pid) {
  if (pid <= 0) return "";
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char text[64] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return "";
  std::string name(text, static_cast<std::size_t>(got));
  if (name.back() == '\n') name.pop_back();
  return name;
}

void DeviceLock::Take(const std::string& device) {
  Release();
  const std::string path = LockFilePath(device);
  // Twice at most: once more after a stale lock is removed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (CreateLock(path)) {
      path_ = path;
      return;
    }
    if (errno != EEXIST) return;  // a directory we may not write: no lock of our own
    const int pid = PidInLockFile(path);
    if (pid == getpid()) return;  // ours already (a second open in this process)
    if (ProcessExists(pid)) Raise(err::kFileAlreadyOpen);
    unlink(path.c_str());
  }
  Raise(err::kFileAlreadyOpen);
}

void DeviceLock::Release() {
  if (path_.empty()) return;
  // Only a lock that still names us: a tool that thought ours stale may have taken it.
  if (PidInLockFile(path_) == getpid()) unlink(path_.c_str());
  path_.clear();
}

}  // namespace halfcell::platform
