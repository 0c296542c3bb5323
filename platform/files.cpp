// The file service on POSIX. Names keep the letter case the user or the program gave them,
// but an existing file is found whatever the case of its name on disk, so survey files copied
// from a system that upper-cases names convert under the names the program builds.
//
// Outputs go through a private file created with O_EXCL | O_NOFOLLOW beside the real name and
// a rename(2) over it, which is atomic within a directory and replaces a link instead of
// following it. Temporary names start with a point, so the listing never shows them and no
// survey name can meet one.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/files_errno.h"
#include "platform/name_encoding.h"
#include "shell/errors.h"

namespace halfcell::platform {
namespace {

struct SplitName {
  std::string directory;  // "" for the current directory, else ends with '/'
  std::string last;
};

SplitName Split(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

std::string PathOf(const std::string& directory) { return directory.empty() ? "." : directory; }

// What tells one state of a directory from another: any entry made or removed changes its
// modification and change times, and another directory at the same path has another inode.
struct DirectoryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const DirectoryStamp& other) const {
    return device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::optional<DirectoryStamp> StampOf(const std::string& directory) {
  struct stat info;
  if (stat(PathOf(directory).c_str(), &info) != 0) return std::nullopt;
  return DirectoryStamp{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
}

// The names of each directory the program has written to, by their case-folded form, so that
// finding the names that differ only in case costs one look-up instead of a pass over the
// directory. The service's own changes keep it in step (Before and After bracket each one);
// when the directory's stamp shows a change by anyone else, the index is built again at its
// next use. Every name it gives is checked on disk before it is acted on, so a stale index can
// at worst miss a name: a look-up that finds nothing is repeated once on a fresh index where
// that matters, because a change made by another program within the same clock tick as one of
// ours leaves the stamp as we recorded it.
class CaseIndex {
 public:
  // The names in `directory` equal to `last` but for letter case, itself included if there.
  const std::vector<std::string>& Matches(const std::string& directory, const std::string& last) {
    static const std::vector<std::string> none;
    Directory* index = Fresh(directory);
    if (index == nullptr) return none;
    auto found = index->names.find(AsciiUpper(last));
    return found == index->names.end() ? none : found->second;
  }

  // Drops the index of `directory`, so that the next look-up reads the directory again.
  void Forget(const std::string& directory) { directories_.erase(directory); }

  // Before one of the service's own changes: a change by someone else since the last one
  // must not be taken for ours.
  void Before(const std::string& directory) {
    auto found = directories_.find(directory);
    if (found == directories_.end()) return;
    std::optional<DirectoryStamp> now = StampOf(directory);
    if (!now || !(*now == found->second.stamp)) directories_.erase(found);
  }

  void Added(const std::string& directory, const std::string& last) {
    auto found = directories_.find(directory);
    if (found == directories_.end()) return;
    std::vector<std::string>& names = found->second.names[AsciiUpper(last)];
    for (const std::string& name : names) {
      if (name == last) return;
    }
    names.push_back(last);
  }

  void Removed(const std::string& directory, const std::string& last) {
    auto found = directories_.find(directory);
    if (found == directories_.end()) return;
    auto entry = found->second.names.find(AsciiUpper(last));
    if (entry == found->second.names.end()) return;
    std::erase(entry->second, last);
    if (entry->second.empty()) found->second.names.erase(entry);
  }

  // After one of the service's own changes: its new stamp is ours.
  void After(const std::string& directory) {
    auto found = directories_.find(directory);
    if (found == directories_.end()) return;
    std::optional<DirectoryStamp> now = StampOf(directory);
    if (now) {
      found->second.stamp = *now;
    } else {
      directories_.erase(found);
    }
  }

 private:
  struct Directory {
    DirectoryStamp stamp;
    std::unordered_map<std::string, std::vector<std::string>> names;
  };

  Directory* Fresh(const std::string& directory) {
    std::optional<DirectoryStamp> now = StampOf(directory);
    if (!now) {
      directories_.erase(directory);
      return nullptr;
    }
    auto found = directories_.find(directory);
    if (found != directories_.end() && found->second.stamp == *now) return &found->second;
    Directory built;
    // The stamp is taken before the pass, so that a change made during it shows next time.
    built.stamp = *now;
    DIR* dir = opendir(PathOf(directory).c_str());
    if (dir == nullptr) {
      directories_.erase(directory);
      return nullptr;
    }
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      built.names[AsciiUpper(name)].push_back(std::move(name));
    }
    closedir(dir);
    Directory& stored = directories_[directory];
    stored = std::move(built);
    return &stored;
  }

  std::map<std::string, Directory> directories_;
};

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

// Six characters of the portable file name set, from a generator seeded once per run: the
// exclusive create, not the randomness, is what keeps two names apart.
std::string RandomSuffix() {
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{
        static_cast<std::uint64_t>(device()), static_cast<std::uint64_t>(getpid()),
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kCharacters[generator() % (sizeof kCharacters - 1)];
  return suffix;
}

// Leaves room for the point in front and the suffix behind within the usual 255-byte limit.
constexpr std::size_t kLongestStem = 240;

// Creates ".<last>.XXXXXX" in `directory`, a name nobody else has: never an existing file,
// never through a link. Returns the descriptor, or -1 with errno set.
int CreatePrivate(const SplitName& parts, mode_t mode, std::string& path) {
  const std::string stem = parts.directory + "." + parts.last.substr(0, kLongestStem) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = stem + RandomSuffix();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

enum class Kind { kInput, kReplace, kInPlace, kScratch };

struct Descriptor {
  int fd;
  Kind kind;
  std::string temporary;  // kReplace: where the output is written until Close
  std::string name;       // as the program gave it
};

class PosixFiles : public FileService {
 public:
  FileHandle OpenInput(const std::string& name) override {
    CheckName(name);
    std::string on_disk = Locate(name).value_or(name);
    return Track({OpenRegular(on_disk, name, O_RDONLY), Kind::kInput, "", name});
  }

  FileHandle CreateOutput(const std::string& name) override {
    SplitName parts = OutputName(name);
    std::string temporary;
    int fd = CreateBeside(parts, 0666, temporary, name);
    index_.After(parts.directory);
    // The new file takes the old one's permissions, as rewriting it would have kept them.
    struct stat old;
    if (lstat(name.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    return Track({fd, Kind::kReplace, temporary, name});
  }

  FileHandle CreateInPlace(const std::string& name) override {
    SplitName parts = OutputName(name);
    std::string temporary;
    int fd = CreateBeside(parts, 0666, temporary, name);
    if (rename(temporary.c_str(), name.c_str()) != 0) {
      int error = errno;
      close(fd);
      unlink(temporary.c_str());
      index_.After(parts.directory);
      RaiseErrno(error, name);
    }
    PutInPlace(parts, fd);
    return Track({fd, Kind::kInPlace, "", name});
  }

  FileHandle CreateScratch(const std::string& near, std::string& scratch_name) override {
    CheckName(near);
    SplitName parts = Split(near);
    std::string path;
    int fd = CreateBeside(parts, 0600, path, near);
    index_.After(parts.directory);
    scratch_name = path;
    return Track({fd, Kind::kScratch, "", path});
  }

  std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    int fd = Find(file).fd;
    for (;;) {
      ssize_t got = read(fd, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      Raise(ErrorNumberOfErrno(errno));
    }
  }

  std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    int fd = Find(file).fd;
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
    // Linux releases the descriptor even when close reports an error, so the handle goes
    // first: closing it again must not close whatever file got the number next.
    Descriptor closing = Take(file);
    // A delayed write failure (a full disk over NFS, say) only shows at close.
    if (close(closing.fd) != 0 && errno != EINTR) {
      int error = errno;
      RemoveTemporary(closing);
      Raise(ErrorNumberOfErrno(error));
    }
    if (closing.kind != Kind::kReplace) return;
    SplitName parts = Split(closing.name);
    index_.Before(parts.directory);
    if (rename(closing.temporary.c_str(), closing.name.c_str()) != 0) {
      int error = errno;
      unlink(closing.temporary.c_str());
      index_.After(parts.directory);
      RaiseErrno(error, closing.name);
    }
    PutInPlace(parts, -1);
  }

  void Discard(FileHandle file) noexcept override {
    auto found = descriptors_.find(file);
    if (found == descriptors_.end()) return;
    Descriptor discarded = std::move(found->second);
    descriptors_.erase(found);
    close(discarded.fd);
    RemoveTemporary(discarded);
  }

  void Delete(const std::string& name) override {
    CheckName(name);
    std::optional<std::string> on_disk = Locate(name);
    if (!on_disk) RaiseErrno(ENOENT, name);
    SplitName parts = Split(*on_disk);
    index_.Before(parts.directory);
    if (unlink(on_disk->c_str()) != 0) RaiseErrno(errno, name);
    index_.Removed(parts.directory, parts.last);
    index_.After(parts.directory);
  }

  void DeleteScratch(const std::string& scratch_name) override {
    CheckName(scratch_name);
    SplitName parts = Split(scratch_name);
    index_.Before(parts.directory);
    if (unlink(scratch_name.c_str()) != 0) RaiseErrno(errno, scratch_name);
    index_.Removed(parts.directory, parts.last);
    index_.After(parts.directory);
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
  // The name on disk that matches `name` without regard to case, if the exact one is missing.
  std::optional<std::string> Locate(const std::string& name) {
    struct stat info;
    if (lstat(name.c_str(), &info) == 0) return name;
    SplitName parts = Split(name);
    if (parts.last.empty()) return std::nullopt;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& candidate : index_.Matches(parts.directory, parts.last)) {
        std::string path = parts.directory + candidate;
        if (lstat(path.c_str(), &info) == 0) return path;
      }
      // Not finding a file that is there would fail the run, so the answer is worth one more
      // pass over the directory: it may have changed in the same clock tick as ours did.
      index_.Forget(parts.directory);
    }
    return std::nullopt;
  }

  // The checks before an output is started: what already holds the name (in any case) must
  // be a file or a link that can be replaced, not a directory, a FIFO or a device.
  SplitName OutputName(const std::string& name) {
    CheckName(name);
    SplitName parts = Split(name);
    if (parts.last.empty()) {
      if (name.empty()) Raise(err::kFileNotFound);
      Raise(err::kPathFileAccessError);
    }
    // A file the program could not have rewritten (read-only to this user) is not replaced
    // either, although the directory would let a rename do it.
    auto check_replaceable = [](const std::string& path) {
      struct stat info;
      if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
      if (!S_ISREG(info.st_mode)) Raise(err::kPathFileAccessError);
      if (access(path.c_str(), W_OK) != 0) Raise(ErrorNumberOfErrno(errno));
    };
    check_replaceable(name);
    for (const std::string& other : index_.Matches(parts.directory, parts.last)) {
      check_replaceable(parts.directory + other);
    }
    return parts;
  }

  // Right after the rename that gave the new file its name: the names that differ from it only
  // in case go. A name that reaches the same file (a file system that ignores case, a hard
  // link) is the new file.
  // A private file beside `parts`, created after the index has looked at the directory, so that
  // this change is counted as the service's own once the caller has made it known. A failed
  // create changes nothing in the directory.
  int CreateBeside(const SplitName& parts, mode_t mode, std::string& path,
                   const std::string& name) {
    index_.Before(parts.directory);
    int fd = CreatePrivate(parts, mode, path);
    if (fd < 0) RaiseErrno(errno, name);
    return fd;
  }

  void PutInPlace(const SplitName& parts, int fd) {
    const std::string name = parts.directory + parts.last;
    index_.After(parts.directory);
    index_.Added(parts.directory, parts.last);
    struct stat placed;
    bool known = fd >= 0 ? fstat(fd, &placed) == 0 : lstat(name.c_str(), &placed) == 0;
    std::vector<std::string> others;
    for (const std::string& other : index_.Matches(parts.directory, parts.last)) {
      if (other != parts.last) others.push_back(other);
    }
    for (const std::string& other : others) {
      const std::string path = parts.directory + other;
      struct stat info;
      if (!known || lstat(path.c_str(), &info) != 0) continue;
      if (info.st_dev == placed.st_dev && info.st_ino == placed.st_ino) continue;
      if (S_ISDIR(info.st_mode)) continue;
      index_.Before(parts.directory);
      if (unlink(path.c_str()) == 0) index_.Removed(parts.directory, other);
      index_.After(parts.directory);
    }
  }

  void RemoveTemporary(const Descriptor& descriptor) noexcept {
    if (descriptor.kind != Kind::kReplace) return;
    try {
      SplitName parts = Split(descriptor.temporary);
      index_.Before(parts.directory);
      unlink(descriptor.temporary.c_str());
      index_.Removed(parts.directory, parts.last);
      index_.After(parts.directory);
    } catch (...) {
      // Only the index could not keep up (memory); the temporary is gone all the same.
      unlink(descriptor.temporary.c_str());
    }
  }

  // Handles are numbered afresh for every open and never reused, so a handle kept after its
  // close fails with "Bad file name or number" instead of reaching a later file.
  FileHandle Track(Descriptor descriptor) {
    FileHandle handle = next_handle_++;
    descriptors_.emplace(handle, std::move(descriptor));
    return handle;
  }
  const Descriptor& Find(FileHandle file) const {
    auto found = descriptors_.find(file);
    if (found == descriptors_.end()) Raise(err::kBadFileNameOrNumber);
    return found->second;
  }
  Descriptor Take(FileHandle file) {
    auto found = descriptors_.find(file);
    if (found == descriptors_.end()) Raise(err::kBadFileNameOrNumber);
    Descriptor taken = std::move(found->second);
    descriptors_.erase(found);
    return taken;
  }

  std::map<FileHandle, Descriptor> descriptors_;
  FileHandle next_handle_ = 1;
  CaseIndex index_;
};

PosixFiles real_files;
FileService* installed = nullptr;

}  // namespace

// Names cross into the locale's encoding here, so that everything above sees the program's.
FileService& Files() { return installed != nullptr ? *installed : WithLocaleNames(real_files); }
void UseFiles(FileService* files) { installed = files; }

}  // namespace halfcell::platform
