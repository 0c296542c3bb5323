// The file service on POSIX. Names keep the letter case the user or the program gave them,
// but an existing file is found whatever the case of its name on disk, so survey files copied
// from a system that upper-cases names convert under the names the program builds.
//
// Outputs go through a private file created with O_EXCL | O_NOFOLLOW beside the real name and
// a rename(2) over it, which is atomic within a directory and replaces a link instead of
// following it. Temporary names start with a point, so the listing never shows them and no
// survey name can meet one; they end in ".~" + a kind letter + "<pid>_<boot>_XXXXXX", which is
// how a later run tells whose they are.
//
// A group's commit: every output is already synced; each old file gets a second name (a hard
// link, or on a file system without links the old file itself is moved there at its turn),
// the record of the commit is written and synced, the directory synced, the renames made, the
// directory synced again, and the record and second names removed. A later run that finds a
// record whose owner is gone completes it when every rename was made (every temporary is
// gone) and otherwise undoes the renames that were made from the second names.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ground/ascii.h"
#include "ground/errors.h"
#include "platform/files_errno.h"
#include "platform/name_encoding.h"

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

// The first eight hex digits of this boot's id: a process id only names a process within one
// boot, so a file whose boot is another one has no living owner.
const std::string& BootTag() {
  static const std::string tag = [] {
    std::ifstream source("/proc/sys/kernel/random/boot_id");
    std::string id, digits;
    std::getline(source, id);
    for (char c : id) {
      if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8) digits += c;
    }
    return digits.size() == 8 ? digits : std::string("00000000");
  }();
  return tag;
}

// What a private name says of its file: the kind and the owner.
enum : char { kWorkKind = 'w', kKeptKind = 'k', kRecordKind = 'r' };
struct PrivateOwner {
  char kind;
  pid_t pid;
  std::string boot;
};

constexpr std::size_t kSuffixLength = 6;

std::optional<PrivateOwner> OwnerOf(const std::string& last) {
  if (last.size() < 2 || last[0] != '.') return std::nullopt;
  std::size_t mark = last.rfind(".~");
  if (mark == std::string::npos || mark == 0) return std::nullopt;
  const std::string tail = last.substr(mark + 2);
  // kind, pid digits, '_', eight hex digits, '_', the suffix
  std::size_t first_bar = tail.find('_');
  if (tail.size() < 2 || first_bar == std::string::npos || first_bar < 2) return std::nullopt;
  if (tail.size() != first_bar + 1 + 8 + 1 + kSuffixLength || tail[first_bar + 9] != '_')
    return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = 1; i < first_bar; ++i) {
    if (tail[i] < '0' || tail[i] > '9' || pid > 100000000) return std::nullopt;
    pid = pid * 10 + (tail[i] - '0');
  }
  return PrivateOwner{tail[0], pid, tail.substr(first_bar + 1, 8)};
}

// A process of this boot that cannot be signalled for lack of permission is alive.
bool OwnerGone(const PrivateOwner& owner) {
  if (owner.boot != BootTag()) return true;
  if (owner.pid == getpid()) return false;
  return kill(owner.pid, 0) != 0 && errno == ESRCH;
}

// Leaves room for the point in front and the owner's tail behind within the 255-byte limit.
constexpr std::size_t kLongestStem = 220;

// Creates ".<last>.~<kind><pid>_<boot>_XXXXXX" in `directory`, a name nobody else has: never an
// existing file, never through a link. Returns the descriptor, or -1 with errno set.
int CreatePrivate(const SplitName& parts, mode_t mode, std::string& path, char kind = kWorkKind) {
  const std::string stem = parts.directory + "." + parts.last.substr(0, kLongestStem) + ".~" +
                           kind + std::to_string(getpid()) + "_" + BootTag() + "_";
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = stem + RandomSuffix();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A name for a second link or record that no file has yet (the caller creates it).
std::string PrivateName(const SplitName& parts, char kind) {
  return parts.directory + "." + parts.last.substr(0, kLongestStem) + ".~" + kind +
         std::to_string(getpid()) + "_" + BootTag() + "_" + RandomSuffix();
}

// fsync, where EINVAL, EROFS and ENOTSUP only say that the file cannot be synced at all (a
// pipe, a read-only mount, a file system without syncs): then there is nothing more this
// program can make durable. Returns 0 or the errno.
int SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 0;
    return errno;
  }
  return 0;
}

// Syncs and closes `fd` (which is gone either way); 0 or the first errno. A delayed write
// failure (a full disk over NFS, say) only shows at close.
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

bool Present(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entries as readdir lists them: on a file system that ignores case two spellings of one
// name are one entry, whatever lstat says of each spelling.
std::unordered_set<std::string> ListedNames(const std::string& directory) {
  std::unordered_set<std::string> names;
  DIR* dir = opendir(PathOf(directory).c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
  closedir(dir);
  return names;
}

bool SameContent(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  struct stat sa, sb;
  if (same) same = fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
  std::vector<char> ba(65536), bb(65536);
  while (same) {
    ssize_t na = read(fa, ba.data(), ba.size());
    if (na < 0 && errno == EINTR) continue;
    if (na <= 0) {
      same = na == 0;
      break;
    }
    std::size_t got = 0;
    while (same && got < static_cast<std::size_t>(na)) {
      ssize_t nb = read(fb, bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb < 0 && errno == EINTR) continue;
      if (nb <= 0) same = false;
      if (nb > 0) got += static_cast<std::size_t>(nb);
    }
    if (same) same = std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) == 0;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// "name.~N~" with the next number not taken, as numbered backups are named.
std::string NextBackupName(const std::string& path) {
  for (unsigned number = 1;; ++number) {
    std::string candidate = path + ".~" + std::to_string(number) + "~";
    if (!Present(candidate)) return candidate;
  }
}

// One entry of a commit record: three names within the directory, each ended by a NUL.
struct CommitEntry {
  std::string temporary;
  std::string last;
  std::string kept;  // empty when nothing was there
};

std::string RecordText(const std::vector<CommitEntry>& entries) {
  std::string text;
  for (const CommitEntry& entry : entries) {
    for (const std::string* field : {&entry.temporary, &entry.last, &entry.kept}) {
      text += *field;
      text += '\0';
    }
  }
  return text;
}

std::optional<std::vector<CommitEntry>> ParseRecord(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) return std::nullopt;
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (fields.empty() || fields.size() % 3 != 0) return std::nullopt;
  std::vector<CommitEntry> entries;
  for (std::size_t i = 0; i < fields.size(); i += 3) {
    if (fields[i].empty() || fields[i + 1].empty() || fields[i + 1].find('/') != std::string::npos)
      return std::nullopt;
    entries.push_back({fields[i], fields[i + 1], fields[i + 2]});
  }
  return entries;
}

// A commit whose owner is gone, from its record: completed when every rename was made, undone
// otherwise. Only names the record gives inside `directory` are touched.
void RecoverCommit(const std::string& directory, const std::string& record) {
  const std::string path = directory + record;
  std::ifstream source(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  source.close();
  std::optional<std::vector<CommitEntry>> entries = ParseRecord(text);
  if (entries) {
    bool complete = true;
    for (const CommitEntry& entry : *entries) {
      if (Present(directory + entry.temporary)) complete = false;
    }
    for (const CommitEntry& entry : *entries) {
      const std::string name = directory + entry.last;
      const std::string temporary = directory + entry.temporary;
      const std::string kept = entry.kept.empty() ? "" : directory + entry.kept;
      const bool kept_there = !kept.empty() && Present(kept);
      const bool private_kept = !entry.kept.empty() && entry.kept[0] == '.';
      if (complete) {
        if (kept_there && private_kept) unlink(kept.c_str());
      } else if (Present(temporary)) {
        // Not renamed: the old file is at its name, or was moved to its second name.
        unlink(temporary.c_str());
        if (kept_there) {
          if (Present(name)) {
            unlink(kept.c_str());
          } else {
            rename(kept.c_str(), name.c_str());
          }
        }
      } else if (kept_there) {
        rename(kept.c_str(), name.c_str());
      } else {
        unlink(name.c_str());
      }
    }
  }
  // A record cut short was written before any rename: its files are only leftovers.
  unlink(path.c_str());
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
    // A file of the open group is read where it waits (the survey a split converts).
    for (const Staged& staged : staged_) {
      if (staged.name == name) {
        return Track({OpenRegular(staged.temporary, name, O_RDONLY), Kind::kInput, "", name});
      }
    }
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
    FileHandle file = CreateNewInPlace(name);
    if (file == kNameTaken) Raise(err::kPathFileAccessError);
    return file;
  }

  FileHandle CreateNewInPlace(const std::string& name) override {
    SplitName parts = OutputName(name);
    if (Exists(name)) return kNameTaken;
    Sweep(parts.directory);
    index_.Before(parts.directory);
    // O_EXCL refuses any entry of the name, a dangling link included, so nothing is replaced
    // even when another program takes the name between the look above and this create.
    int fd;
    do {
      fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) return kNameTaken;
      RaiseErrno(errno, name);
    }
    index_.After(parts.directory);
    index_.Added(parts.directory, parts.last);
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
    if (closing.kind == Kind::kReplace && group_depth_ > 0) {
      // Synced and closed with the rest of the group, so that one flush covers them all.
      staged_.push_back({closing.temporary, closing.name, closing.fd});
      return;
    }
    // What replaces a file, and what reception kept, must be on the device before anything
    // counts on it; the work file is the conversion's own and needs no sync.
    int error = 0;
    if (closing.kind == Kind::kReplace || closing.kind == Kind::kInPlace) {
      error = SyncAndClose(closing.fd);
    } else if (close(closing.fd) != 0 && errno != EINTR) {
      error = errno;  // a delayed write failure only shows at close
    }
    if (error != 0) {
      RemoveTemporary(closing);
      Raise(ErrorNumberOfErrno(error));
    }
    if (closing.kind == Kind::kInPlace) {
      // The capture's name must survive a power cut as well as its bytes.
      if (int synced = SyncDirectory(Split(closing.name).directory); synced != 0)
        Raise(ErrorNumberOfErrno(synced));
      return;
    }
    if (closing.kind != Kind::kReplace) return;
    Commit({{closing.temporary, closing.name, -1}}, OldFiles::kReplaced);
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

  std::string Resolve(const std::string& name, const std::string& also) override {
    CheckName(name);
    if (!also.empty() && Present(also)) return also;
    std::optional<std::string> on_disk = Locate(name);
    if (!on_disk) RaiseErrno(ENOENT, name);
    return *on_disk;
  }

  bool Exists(const std::string& name) override {
    CheckName(name);
    if (Present(name)) return true;
    SplitName parts = Split(name);
    if (parts.last.empty()) return false;
    for (const std::string& candidate : index_.Matches(parts.directory, parts.last)) {
      if (Present(parts.directory + candidate)) return true;
    }
    return false;
  }

  void BeginGroup(OldFiles old_files) override {
    if (group_depth_++ == 0) group_old_files_ = old_files;
  }

  void CommitGroup() override {
    if (group_depth_ == 0) Raise(err::kBadFileNameOrNumber);
    if (--group_depth_ > 0) return;
    std::vector<Staged> staged = std::move(staged_);
    staged_.clear();
    Commit(staged, group_old_files_);
  }

  void ForgetSweeps() { swept_.clear(); }

  void SweepDirectory(const std::string& near) noexcept override {
    try {
      Sweep(Split(near).directory);
    } catch (...) {
      // Memory for the names ran out: the next change in the directory sweeps again.
    }
  }

  void AbandonGroup() noexcept override {
    if (group_depth_ == 0) return;
    // An inner group left by a failure spoils the outer one too: its outputs go now.
    group_depth_ = 0;
    for (const Staged& staged : staged_) {
      if (staged.fd >= 0) close(staged.fd);
      unlink(staged.temporary.c_str());
    }
    staged_.clear();
  }

 private:
  // The name on disk that matches `name` without regard to case, if the exact one is missing.
  std::optional<std::string> Locate(const std::string& name) {
    struct stat info;
    if (lstat(name.c_str(), &info) == 0) return name;
    SplitName parts = Split(name);
    if (parts.last.empty()) return std::nullopt;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> found;
      for (const std::string& candidate : index_.Matches(parts.directory, parts.last)) {
        std::string path = parts.directory + candidate;
        if (lstat(path.c_str(), &info) == 0) found.push_back(path);
      }
      // Two surveys that differ only in case: taking either would be a guess.
      if (found.size() > 1) Raise(err::kFileNotFound);
      if (found.size() == 1) return found.front();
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
    Sweep(parts.directory);
    index_.Before(parts.directory);
    int fd = CreatePrivate(parts, mode, path);
    if (fd < 0) RaiseErrno(errno, name);
    return fd;
  }

  void PutInPlace(const SplitName& parts) {
    const std::string name = parts.directory + parts.last;
    index_.Added(parts.directory, parts.last);
    std::vector<std::string> others;
    for (const std::string& other : index_.Matches(parts.directory, parts.last)) {
      if (other != parts.last) others.push_back(other);
    }
    if (others.empty()) return;
    // Only the directory's own list tells two entries from one entry under two spellings.
    const std::unordered_set<std::string> listed = ListedNames(parts.directory);
    struct stat placed;
    bool known = lstat(name.c_str(), &placed) == 0;
    for (const std::string& other : others) {
      const std::string path = parts.directory + other;
      if (!known || listed.count(parts.last) == 0 || listed.count(other) == 0) {
        if (listed.count(other) == 0) index_.Removed(parts.directory, other);
        continue;
      }
      struct stat info;
      if (lstat(path.c_str(), &info) != 0) continue;
      // A hard link to the new file is the new file.
      if (info.st_dev == placed.st_dev && info.st_ino == placed.st_ino) continue;
      if (S_ISDIR(info.st_mode)) continue;
      index_.Before(parts.directory);
      if (unlink(path.c_str()) == 0) index_.Removed(parts.directory, other);
      index_.After(parts.directory);
    }
  }

  // The hidden files of owners that are gone, once per directory and run: their commits are
  // completed or undone first, then what is left of them is removed.
  void Sweep(const std::string& directory) {
    // By the directory itself, not its name: "" is whatever the current directory is.
    struct stat info;
    if (stat(PathOf(directory).c_str(), &info) != 0) return;
    if (!swept_.insert({info.st_dev, info.st_ino}).second) return;
    DIR* dir = opendir(PathOf(directory).c_str());
    if (dir == nullptr) return;
    std::vector<std::string> records, leftovers;
    while (dirent* entry = readdir(dir)) {
      std::optional<PrivateOwner> owner = OwnerOf(entry->d_name);
      if (!owner || !OwnerGone(*owner)) continue;
      (owner->kind == kRecordKind ? records : leftovers).push_back(entry->d_name);
    }
    closedir(dir);
    if (records.empty() && leftovers.empty()) return;
    for (const std::string& record : records) RecoverCommit(directory, record);
    for (const std::string& leftover : leftovers) {
      struct stat info;
      const std::string path = directory + leftover;
      if (lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) unlink(path.c_str());
    }
    SyncDirectory(directory);
    index_.Forget(directory);
  }

  struct Staged {
    std::string temporary;
    std::string name;
    int fd;  // open until the commit syncs it; -1 when synced and closed already
  };

  // Puts synced outputs in place as one (see the top of this file). On a failure every file
  // is as it was before and the outputs are gone.
  void Commit(std::vector<Staged> staged, OldFiles old_files) {
    if (staged.empty()) return;
    const std::string directory = Split(staged.front().name).directory;
    for (const Staged& each : staged) {
      if (Split(each.name).directory != directory) {
        // Outputs of several directories have no one record: each goes on its own.
        for (std::size_t i = 0; i < staged.size(); ++i) Commit({staged[i]}, old_files);
        return;
      }
    }
    int record_fd = -1;
    auto close_open = [&] {
      for (Staged& each : staged) {
        if (each.fd >= 0) close(each.fd);
        each.fd = -1;
      }
      if (record_fd >= 0) close(record_fd);
      record_fd = -1;
    };
    struct Step {
      CommitEntry entry;
      bool moved = false;  // the old file itself goes to `kept` at its turn (no links here)
      bool renamed = false;
      bool kept_made = false;
      std::vector<std::string> variant_backups;  // of old files under another spelling
    };
    std::vector<Step> steps;
    std::string record;
    auto undo = [&](int error, const std::string& name) {
      for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::string target = directory + step->entry.last;
        const std::string kept = directory + step->entry.kept;
        if (step->renamed || step->moved) {
          if (step->kept_made) {
            rename(kept.c_str(), target.c_str());
          } else if (step->renamed) {
            unlink(target.c_str());
          }
        } else if (step->kept_made) {
          unlink(kept.c_str());
        }
      }
      close_open();
      for (const Staged& each : staged) unlink(each.temporary.c_str());
      if (!record.empty()) unlink(record.c_str());
      SyncDirectory(directory);
      index_.Forget(directory);
      RaiseErrno(error, name);
    };

    index_.Before(directory);
    // Alone and with nothing to keep, a rename is all-or-nothing by itself.
    const bool simple = staged.size() == 1 && old_files == OldFiles::kReplaced;
    for (const Staged& each : staged) {
      Step step;
      SplitName parts = Split(each.name);
      step.entry = {Split(each.temporary).last, parts.last, ""};
      struct stat old;
      const bool has_old = lstat(each.name.c_str(), &old) == 0 && !S_ISDIR(old.st_mode);
      if (!has_old && old_files == OldFiles::kNumberedBackup) {
        // An earlier file under another spelling (copied from a disk that upper-cases names)
        // goes once the new one is in place; what differs is kept first, as a backup of the
        // new name. Without a link for it the commit fails rather than lose that file.
        for (const std::string& other : index_.Matches(parts.directory, parts.last)) {
          const std::string path = parts.directory + other;
          struct stat info;
          if (other == parts.last || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
              SameContent(path, each.temporary))
            continue;
          const std::string backup = NextBackupName(each.name);
          if (link(path.c_str(), backup.c_str()) != 0) {
            int error = errno;
            steps.push_back(step);
            undo(error, each.name);
          }
          step.variant_backups.push_back(backup);
        }
      }
      if (has_old && !simple) {
        const bool backup = old_files == OldFiles::kNumberedBackup && S_ISREG(old.st_mode) &&
                            !SameContent(each.name, each.temporary);
        const std::string kept = backup ? NextBackupName(each.name) : PrivateName(parts, kKeptKind);
        step.entry.kept = Split(kept).last;
        if (link(each.name.c_str(), kept.c_str()) == 0) {
          step.kept_made = true;
        } else if (errno == EEXIST) {
          int error = errno;
          steps.push_back(step);
          undo(error, each.name);
        } else {
          step.moved = true;
        }
      }
      steps.push_back(step);
    }
    if (!simple) {
      SplitName parts = Split(staged.front().name);
      record_fd = CreatePrivate(parts, 0600, record, kRecordKind);
      if (record_fd < 0) undo(errno, staged.front().name);
      const std::string text = RecordText([&] {
        std::vector<CommitEntry> entries;
        for (const Step& step : steps) entries.push_back(step.entry);
        return entries;
      }());
      std::size_t done = 0;
      while (done < text.size()) {
        ssize_t put = write(record_fd, text.data() + done, text.size() - done);
        if (put > 0) {
          done += static_cast<std::size_t>(put);
        } else if (put == 0 || errno != EINTR) {
          undo(put == 0 ? ENOSPC : errno, staged.front().name);
        }
      }
    }
    // Every output and the record reach the device before the first rename. Writeback of all
    // of them starts first, so that the syncs that follow share one flush of the journal
    // instead of waiting for one each.
    std::vector<int> unsynced;
    for (const Staged& each : staged) {
      if (each.fd >= 0) unsynced.push_back(each.fd);
    }
    if (record_fd >= 0) unsynced.push_back(record_fd);
    for (int fd : unsynced) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    for (Staged& each : staged) {
      if (each.fd < 0) continue;
      if (int error = SyncAndClose(each.fd); error != 0) undo(error, each.name);
    }
    if (record_fd >= 0) {
      if (int error = SyncAndClose(record_fd); error != 0) undo(error, staged.front().name);
    }
    if (!simple) {
      if (int error = SyncDirectory(directory); error != 0) undo(error, staged.front().name);
    }
    for (std::size_t i = 0; i < staged.size(); ++i) {
      Step& step = steps[i];
      const std::string target = directory + step.entry.last;
      if (step.moved) {
        if (rename(target.c_str(), (directory + step.entry.kept).c_str()) != 0) undo(errno, target);
        step.kept_made = true;
      }
      if (rename(staged[i].temporary.c_str(), target.c_str()) != 0) undo(errno, target);
      step.renamed = true;
    }
    if (int error = SyncDirectory(directory); error != 0) undo(error, staged.front().name);
    // From here every file is in place and on the device; what follows only tidies up.
    if (!record.empty()) unlink(record.c_str());
    for (const Step& step : steps) {
      if (step.kept_made && step.entry.kept.starts_with('.'))
        unlink((directory + step.entry.kept).c_str());
    }
    index_.After(directory);
    for (const Step& step : steps) {
      if (step.kept_made && !step.entry.kept.starts_with('.'))
        index_.Added(directory, step.entry.kept);
      for (const std::string& backup : step.variant_backups)
        index_.Added(directory, Split(backup).last);
    }
    for (const Staged& each : staged) PutInPlace(Split(each.name));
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
  std::set<std::pair<dev_t, ino_t>> swept_;
  int group_depth_ = 0;
  OldFiles group_old_files_ = OldFiles::kReplaced;
  std::vector<Staged> staged_;
};

PosixFiles real_files;
FileService* installed = nullptr;

}  // namespace

// Names cross into the locale's encoding here, so that everything above sees the program's.
FileService& Files() { return installed != nullptr ? *installed : WithLocaleNames(real_files); }
void UseFiles(FileService* files) { installed = files; }
void ForgetSweepsForTest() { real_files.ForgetSweeps(); }

}  // namespace halfcell::platform
