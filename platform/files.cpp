// The file service on POSIX. Names keep the letter case the user or the program gave them,
// but an existing file is found whatever the case of its name on disk, so survey files copied
// from a system that upper-cases names convert under the names the program builds.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/files_errno.h"
#include "shell/errors.h"

namespace halfcell::platform {
namespace {

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct SplitName {
  std::string directory;  // "" for the current directory, else ends with '/'
  std::string last;
};

SplitName Split(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// The name on disk that matches `name` without regard to case, if the exact one is missing.
std::optional<std::string> FindAnyCase(const std::string& name) {
  struct stat info;
  if (lstat(name.c_str(), &info) == 0) return name;
  SplitName parts = Split(name);
  if (parts.last.empty()) return std::nullopt;
  DIR* dir = opendir(parts.directory.empty() ? "." : parts.directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (SameLetters(candidate, parts.last)) {
      found = parts.directory + candidate;
      break;
    }
  }
  closedir(dir);
  return found;
}

// ENOENT means a missing file only when the directory part exists.
[[noreturn]] void RaiseErrno(int error, const std::string& name) {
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

// A name the C library would read only up to an embedded NUL names another file.
void CheckName(const std::string& name) {
  if (name.find('\0') != std::string::npos) Raise(err::kBadFileName);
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

class PosixFiles : public FileService {
 public:
  FileHandle OpenInput(const std::string& name) override {
    CheckName(name);
    std::string on_disk = FindAnyCase(name).value_or(name);
    return Track(OpenRegular(on_disk, name, O_RDONLY));
  }

  FileHandle CreateOutput(const std::string& name) override {
    CheckName(name);
    // An existing file whose name differs only in case is the one replaced, under its own
    // spelling, so the directory never holds both.
    std::string on_disk = FindAnyCase(name).value_or(name);
    return Track(OpenRegular(on_disk, name, O_WRONLY | O_CREAT | O_TRUNC));
  }

  std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    int fd = Descriptor(file);
    for (;;) {
      ssize_t got = read(fd, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      Raise(ErrorNumberOfErrno(errno));
    }
  }

  std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    int fd = Descriptor(file);
    std::size_t done = 0;
    while (done < n) {
      ssize_t put = write(fd, buffer + done, n - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (done > 0) return done;  // the next call meets the failure
      if (put == 0) Raise(err::kDiskFull);
      Raise(ErrorNumberOfErrno(errno));
    }
    return done;
  }

  void Close(FileHandle file) override {
    int fd = Descriptor(file);
    // Linux releases the descriptor even when close reports an error, so the handle goes
    // first: closing it again must not close whatever file got the number next.
    descriptors_.erase(file);
    // A delayed write failure (a full disk over NFS, say) only shows at close.
    if (close(fd) != 0 && errno != EINTR) Raise(ErrorNumberOfErrno(errno));
  }

  void Delete(const std::string& name) override {
    CheckName(name);
    std::optional<std::string> on_disk = FindAnyCase(name);
    if (!on_disk) RaiseErrno(ENOENT, name);
    if (unlink(on_disk->c_str()) != 0) RaiseErrno(errno, name);
  }

  std::vector<DirectoryEntry> ListCurrentDirectory() override {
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
      if (entry->d_name[0] == '.') continue;  // hidden, and the . and .. entries
      bool directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat info;
        directory = stat(entry->d_name, &info) == 0 && S_ISDIR(info.st_mode);
      }
      entries.push_back({entry->d_name, directory});
    }
  }

  std::string CurrentDirectory() override {
    std::string path(4096, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
      if (errno != ERANGE) Raise(ErrorNumberOfErrno(errno));
      path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    return path;
  }

  std::uint64_t FreeBytes() override {
    struct statvfs info;
    if (statvfs(".", &info) != 0) Raise(ErrorNumberOfErrno(errno));
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

 private:
  // Handles are numbered afresh for every open and never reused, so a handle kept after its
  // close fails with "Bad file name or number" instead of reaching a later file.
  FileHandle Track(int fd) {
    FileHandle handle = next_handle_++;
    descriptors_[handle] = fd;
    return handle;
  }
  int Descriptor(FileHandle file) const {
    auto found = descriptors_.find(file);
    if (found == descriptors_.end()) Raise(err::kBadFileNameOrNumber);
    return found->second;
  }

  std::map<FileHandle, int> descriptors_;
  FileHandle next_handle_ = 1;
};

PosixFiles real_files;
FileService* installed = nullptr;

}  // namespace

ErrorNumber ErrorNumberOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return err::kFileNotFound;
    case EBADF:
      return err::kBadFileNameOrNumber;
    case ENOTDIR:
      return err::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case EIO:
      return err::kDeviceIoError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return err::kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
      return err::kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
      return err::kBadFileName;
    case ENOMEM:
      return err::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return err::kDeviceUnavailable;
    default:
      return err::kDeviceIoError;
  }
}

FileService& Files() { return installed != nullptr ? *installed : real_files; }
void UseFiles(FileService* files) { installed = files; }

}  // namespace halfcell::platform
