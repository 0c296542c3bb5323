#include "platform/files_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ground/errors.h"
#include "platform/files_errno.h"

namespace halfcell::platform::files_internal {

SplitName Split(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

std::string PathOf(const std::string& directory) { return directory.empty() ? "." : directory; }

bool Present(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void RaiseErrno(int error, const std::string& name) {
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
    if (errno == EINTR) continue;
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
  int fd = open(PathOf(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = SyncDescriptor(fd);
  close(fd);
  return error;
}

std::unordered_set<std::string> ListedNames(const std::string& directory) {
  std::unordered_set<std::string> names;
  DIR* dir = opendir(PathOf(directory).c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
  closedir(dir);
  return names;
}

// Opens a regular file only: a FIFO or a device under a survey's name would block the run or
// take the grid's bytes, so it is refused like a file the program may not use. O_NONBLOCK
// keeps the open itself from waiting on a FIFO; it is cleared again for the regular file.
int OpenRegular(const std::string& on_disk, const std::string& name, int flags) {
  int fd;
  do {
    fd = open(on_disk.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENXIO) Raise(err::kPathFileAccessError);  // a FIFO nobody reads, a device
    RaiseErrno(errno, name);
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    Raise(err::kPathFileAccessError);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::vector<DirectoryEntry> VisibleEntries() {
  std::vector<DirectoryEntry> entries;
  DIR* dir = opendir(".");
  if (dir == nullptr) Raise(ErrorNumberOfErrno(errno));
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      int error = errno;
      closedir(dir);
      if (error != 0) Raise(ErrorNumberOfErrno(error));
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
