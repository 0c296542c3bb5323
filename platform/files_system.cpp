#include "platform/files_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "ground/errors.h"
#include "platform/files_errno.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {

int OpenFile(const char* path, int flags, mode_t mode) {
  return Uninterrupted([&] { return open(path, flags, mode); });
}
int Lstat(const char* path, struct stat* info) {
  return Uninterrupted([&] { return lstat(path, info); });
}
int Rename(const char* from, const char* to) {
  return Uninterrupted([&] { return rename(from, to); });
}
int Link(const char* from, const char* to) {
  return Uninterrupted([&] { return link(from, to); });
}
int Exchange(const char* a, const char* b) {
  return Uninterrupted([&] { return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); });
}
int Unlink(const char* path) {
  return Uninterrupted([&] { return unlink(path); });
}
std::string UnnamedPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
// Through the descriptor itself where the kernel allows it (for a file this process opened,
// since Linux 6.10; before, only with CAP_DAC_READ_SEARCH, and ENOENT otherwise), else through
// its path in /proc, which costs a walk of that path.
int LinkUnnamed(int fd, const char* to) {
  const int linked = Uninterrupted([&] { return linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH); });
  if (linked == 0 || errno != ENOENT) return linked;
  const std::string path = UnnamedPath(fd);
  return Uninterrupted(
      [&] { return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW); });
}
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}
int StatAt(int directory_fd, const char* name, struct stat* info) {
  return Uninterrupted([&] { return fstatat(directory_fd, name, info, AT_SYMLINK_NOFOLLOW); });
}
int OpenAt(int directory_fd, const char* name, int flags) {
  return Uninterrupted([&] { return openat(directory_fd, name, flags); });
}
int RenameAt(int directory_fd, const char* from, const char* to) {
  return Uninterrupted([&] { return renameat(directory_fd, from, directory_fd, to); });
}
int UnlinkAt(int directory_fd, const char* name) {
  return Uninterrupted([&] { return unlinkat(directory_fd, name, 0); });
}

DIR* OpenDirectory(const char* path) {
  for (;;) {
    DIR* dir = opendir(path);
    if (dir != nullptr || !CallAgain(errno)) return dir;
  }
}

SplitName Split(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

std::string PathOf(const std::string& directory) { return directory.empty() ? "." : directory; }

bool Present(const std::string& path) {
  struct stat info;
  return Lstat(path.c_str(), &info) == 0;
}

void RaiseErrno(int error, const std::string& name) {
  if (error == EINTR) CheckEndingSignal();
  if (error == ENOENT) {
    SplitName parts = Split(name);
    if (!parts.directory.empty()) {
      struct stat info;
      if (stat(parts.directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        Raise(err::kPathNotFound);
    }
  }
  Raise(ErrorNumberOfErrno(error));
}

void CheckName(const std::string& name) {
  if (name.find('\0') != std::string::npos) Raise(err::kBadFileName);
}

// EINVAL, EROFS and ENOTSUP only say that the file cannot be synced at all (a pipe, a
// read-only mount, a file system without syncs): then there is nothing more this program can
// make durable.
int SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (CallAgain(errno)) continue;
    if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 0;
    return errno;
  }
  return 0;
}

// A delayed write failure (a full disk over NFS, say) only shows at close.
int SyncAndClose(int& fd) {
  int error = SyncDescriptor(fd);
  if (close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  fd = -1;
  return error;
}

// The directory's own entries (renames, creations) reach the device only by syncing it.
int SyncDirectory(const std::string& directory) {
  int fd = OpenFile(PathOf(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = SyncDescriptor(fd);
  close(fd);
  return error;
}

// Opens a regular file only: a FIFO or a device under a survey's name would block the run or
// take the grid's bytes, so it is refused like a file the program may not use. O_NONBLOCK
// keeps the open itself from waiting on a FIFO; it is cleared again for the regular file.
int OpenRegular(const std::string& on_disk, const std::string& name, int flags) {
  int fd = OpenFile(on_disk.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno == ENXIO) Raise(err::kPathFileAccessError);  // a FIFO nobody reads, a device
    RaiseErrno(errno, name);
  }
  struct stat info;
  if (Uninterrupted([&] { return fstat(fd, &info); }) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    Raise(err::kPathFileAccessError);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::vector<DirectoryEntry> VisibleEntries() {
  std::vector<DirectoryEntry> entries;
  DIR* dir = OpenDirectory(".");
  if (dir == nullptr) RaiseErrno(errno, "");
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr && CallAgain(errno)) continue;
    if (entry == nullptr) {
      int error = errno;
      closedir(dir);
      if (error != 0) RaiseErrno(error, "");
      return entries;
    }
    // Hidden names, the . and .. entries, and so every output still being written.
    if (entry->d_name[0] == '.') continue;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info;
      directory = stat(entry->d_name, &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back({entry->d_name, directory});
  }
}

}  // namespace halfcell::platform::files_internal
