#include "platform/files_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace halfcell::platform::files_internal
