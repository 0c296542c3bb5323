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
// The parts: the case index (files_case_index), the private names and their owners
// (files_private), the commit and its record (files_commit), the sweep of leftovers
// (files_sweep) and the system calls they share (files_system).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ground/errors.h"
#include "platform/files_case_index.h"
#include "platform/files_commit.h"
#include "platform/files_errno.h"
#include "platform/files_notes.h"
#include "platform/files_private.h"
#include "platform/files_sweep.h"
#include "platform/files_system.h"
#include "platform/name_encoding.h"
#include "platform/run_end.h"

namespace halfcell::platform {
namespace {

using namespace files_internal;

enum class Kind { kInput, kReplace, kInPlace, kScratch };

struct Descriptor {
  int fd;
  Kind kind;
  std::string temporary;                // kReplace: where the output is written until Close
  std::string name;                     // as the program gave it
  std::uint64_t digest = kDigestStart;  // kReplace: of what was written, for the commit
  bool unnamed = false;                 // kReplace: without a name until its commit
};

class PosixFiles : public FileService {
 public:
  FileHandle OpenInput(const std::string& name) override {
    CheckName(name);
    // A file of the open group is read where it waits (the survey a split converts).
    for (const Staged& staged : staged_) {
      if (staged.name == name) {
        return Track({OpenRegular(staged.Readable(), name, O_RDONLY), Kind::kInput, "", name, {}});
      }
    }
    if (auto unnamed = unnamed_.find(name); unnamed != unnamed_.end() && unnamed->second >= 0) {
      return Track({ReadBack(unnamed->second), Kind::kInput, "", name, {}});
    }
    std::string on_disk = Locate(name).value_or(name);
    return Track({OpenRegular(on_disk, name, O_RDONLY), Kind::kInput, "", name, {}});
  }

  FileHandle CreateOutput(const std::string& name) override {
    struct stat old;
    SplitName parts = OutputName(name, &old);
    std::string temporary;
    if (old.st_mode == 0) {
      // Nothing holds the name: the output needs none until its commit links it there.
      if (const int fd = CreateUnnamed(parts, temporary, name); fd >= 0)
        return Track({fd, Kind::kReplace, temporary, name, kDigestStart, true});
    }
    int fd = CreateBeside(parts, 0666, temporary, name);
    // The new file takes the old one's permissions, as rewriting it would have kept them.
    if (S_ISREG(old.st_mode)) {
      while (fchmod(fd, old.st_mode & 07777) != 0 && CallAgain(errno)) {
      }
    }
    return Track({fd, Kind::kReplace, temporary, name, kDigestStart});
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
    // O_EXCL refuses any entry of the name, a dangling link included, so nothing is replaced
    // even when another program takes the name between the look above and this create.
    int fd = OpenFile(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return kNameTaken;
      RaiseErrno(errno, name);
    }
    index_.Changed(parts.directory);
    index_.Added(parts.directory, parts.last);
    return Track({fd, Kind::kInPlace, "", name, {}});
  }

  FileHandle CreateScratch(const std::string& near, std::string& scratch_name) override {
    CheckName(near);
    SplitName parts = Split(near);
    std::string path;
    // A file without a name costs the directory nothing and leaves nothing after a kill or a
    // power cut; where the file system cannot make one, a private name does instead.
    int fd = OpenFile(PathOf(parts.directory).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path = PrivateName(parts, kWorkKind);
      unnamed_.emplace(path, -1);
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      fd = CreateBeside(parts, 0600, path, near);
    } else {
      RaiseErrno(errno, near);
    }
    scratch_name = path;
    return Track({fd, Kind::kScratch, "", path, {}});
  }

  std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) override {
    int fd = Find(file).fd;
    for (;;) {
      ssize_t got = read(fd, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (CallAgain(errno)) continue;
      RaiseErrno(errno, "");
    }
  }

  std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) override {
    Descriptor& writing = Find(file);
    const int fd = writing.fd;
    std::size_t done = 0;
    while (done < n) {
      ssize_t put = write(fd, buffer + done, n - done);
      if (put > 0) {
        if (writing.kind == Kind::kReplace)
          writing.digest = Digest(writing.digest, buffer + done, static_cast<std::size_t>(put));
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && CallAgain(errno)) continue;
      if (done > 0) return done;  // the next call meets the failure
      if (put == 0) Raise(err::kDiskFull);
      RaiseErrno(errno, "");
    }
    return done;
  }

  void Close(FileHandle file) override {
    // Linux releases the descriptor even when close reports an error, so the handle goes
    // first: closing it again must not close whatever file got the number next.
    Descriptor closing = Take(file);
    if (closing.kind == Kind::kReplace && group_depth_ > 0) {
      // Synced and closed with the rest of the group, so that one flush covers them all.
      staged_.push_back(
          {closing.temporary, closing.name, closing.fd, closing.digest, closing.unnamed});
      return;
    }
    // What replaces a file, and what reception kept, must be on the device before anything
    // counts on it; the work file is the conversion's own and needs no sync.
    // An output not yet synced is abandoned for an ending signal, as a group is before its
    // first rename; what reception kept is synced whatever came.
    if (closing.kind == Kind::kReplace) {
      if (const int number = EndingSignalNumber(); number != 0) {
        close(closing.fd);
        RemoveTemporary(closing);
        throw EndingSignal{number};
      }
    }
    if (KeepUnnamed(closing)) return;
    if (closing.unnamed) {
      // Synced by its commit, which links it at its name.
      Commit({{closing.temporary, closing.name, closing.fd, closing.digest, true}},
             OldFiles::kReplaced, index_);
      return;
    }
    int error = 0;
    if (closing.kind == Kind::kReplace || closing.kind == Kind::kInPlace) {
      error = SyncAndClose(closing.fd);
    } else if (close(closing.fd) != 0 && errno != EINTR) {
      error = errno;  // a delayed write failure only shows at close
    }
    if (error != 0) {
      RemoveTemporary(closing);
      RaiseErrno(error, "");
    }
    if (closing.kind == Kind::kInPlace) {
      // The capture's name must survive a power cut as well as its bytes.
      if (int synced = SyncDirectory(Split(closing.name).directory); synced != 0)
        RaiseErrno(synced, "");
      return;
    }
    if (closing.kind != Kind::kReplace) return;
    Commit({{closing.temporary, closing.name, -1, closing.digest}}, OldFiles::kReplaced, index_);
  }

  void Discard(FileHandle file) noexcept override {
    auto found = descriptors_.find(file);
    if (found == descriptors_.end()) return;
    Descriptor discarded = std::move(found->second);
    descriptors_.erase(found);
    if (KeepUnnamed(discarded)) return;
    close(discarded.fd);
    RemoveTemporary(discarded);
  }

  void Delete(const std::string& name) override {
    CheckName(name);
    std::optional<std::string> on_disk = Locate(name);
    if (!on_disk) RaiseErrno(ENOENT, name);
    SplitName parts = Split(*on_disk);
    if (Unlink(on_disk->c_str()) != 0) RaiseErrno(errno, name);
    // A removal the device never saw brings the file back after a power cut (the capture of a
    // transmission that was split whole, say); it is gone either way, so a failure is not one.
    SyncDirectory(parts.directory);
    index_.Removed(parts.directory, parts.last);
    index_.Changed(parts.directory);
  }

  void DeleteScratch(const std::string& scratch_name) override {
    CheckName(scratch_name);
    if (auto unnamed = unnamed_.find(scratch_name); unnamed != unnamed_.end()) {
      if (unnamed->second >= 0) close(unnamed->second);
      unnamed_.erase(unnamed);
      return;
    }
    SplitName parts = Split(scratch_name);
    if (Unlink(scratch_name.c_str()) != 0) RaiseErrno(errno, scratch_name);
    index_.Removed(parts.directory, parts.last);
    index_.Changed(parts.directory);
  }

  std::vector<DirectoryEntry> ListCurrentDirectory() override { return VisibleEntries(); }

  std::string CurrentDirectory() override {
    std::string path(4096, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
      if (CallAgain(errno)) continue;
      if (errno != ERANGE) RaiseErrno(errno, "");
      path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    return path;
  }

  std::uint64_t FreeBytes() override {
    struct statvfs info;
    int got;
    do {
      got = statvfs(".", &info);
    } while (got != 0 && CallAgain(errno));
    if (got != 0) RaiseErrno(errno, "");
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
    for (const std::string& candidate : Matches(parts, CaseIndex::Look::kFresh)) {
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
    Commit(staged, group_old_files_, index_, tidy_later_ ? &tidy_ : nullptr);
  }

  void TidyLater(bool on) noexcept override {
    tidy_later_ = on;
    if (on) return;
    std::vector<std::string> tidy = std::move(tidy_);
    tidy_.clear();
    for (const std::string& path : tidy) RemoveLeftover(path);
    // As a commit's own tidying up would; a failure loses nothing (the next run's sweep finds
    // those commits complete), and memory for the names running out leaves the syncs to it.
    try {
      std::set<std::string> directories;
      for (const std::string& path : tidy) directories.insert(Split(path).directory);
      for (const std::string& directory : directories) {
        SyncDirectory(directory);
        index_.Changed(directory);
      }
    } catch (...) {
    }
  }

  ~PosixFiles() override { LeaveMarkers(); }

  void ForgetSweeps() {
    LeaveMarkers();
    sweeper_.Forget();
  }
  // Only once nothing of this process's hidden files is left.
  void LeaveMarkers() noexcept {
    if (!staged_.empty() || !tidy_.empty()) return;
    for (const auto& [handle, descriptor] : descriptors_) {
      if (descriptor.kind == Kind::kReplace || descriptor.kind == Kind::kScratch) return;
    }
    sweeper_.Unmark();
  }
  void KeepIndexes() { index_.KeepBetweenCommits(); }
  void ForgetIndexes() { index_.ForgetAll(); }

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
      if (!staged.unnamed) Unlink(staged.temporary.c_str());
    }
    staged_.clear();
  }

 private:
  std::vector<std::string> Matches(const SplitName& parts, CaseIndex::Look look) {
    return index_.Matches(parts.directory, parts.last, look);
  }

  void Sweep(const std::string& directory) { sweeper_.Sweep(directory, index_); }

  // The name on disk that matches `name` without regard to case, if the exact one is missing:
  // one lstat when the exact spelling is there, which is the usual case.
  std::optional<std::string> Locate(const std::string& name) {
    struct stat info;
    if (Lstat(name.c_str(), &info) == 0) return name;
    SplitName parts = Split(name);
    if (parts.last.empty()) return std::nullopt;
    for (CaseIndex::Look look : {CaseIndex::Look::kFind, CaseIndex::Look::kRescan}) {
      std::vector<std::string> found;
      for (const std::string& candidate : Matches(parts, look)) {
        std::string path = parts.directory + candidate;
        if (Lstat(path.c_str(), &info) == 0) found.push_back(path);
      }
      // Two surveys that differ only in case: taking either would be a guess.
      if (found.size() > 1) Raise(err::kFileNotFound);
      if (found.size() == 1) return found.front();
      // Not finding a file that is there would fail the run, so the answer is worth one more
      // pass over the directory: it may have changed in the same clock tick as ours did, or
      // since a commit of ours allowed the index to be read again.
    }
    return std::nullopt;
  }

  // The checks before an output is started: what already holds the name (in any case) must
  // be a file or a link that can be replaced, not a directory, a FIFO or a device.
  // `old`, when given, receives what holds the exact name (st_mode 0 when nothing does).
  SplitName OutputName(const std::string& name, struct stat* old = nullptr) {
    CheckName(name);
    SplitName parts = Split(name);
    if (parts.last.empty()) {
      if (name.empty()) Raise(err::kFileNotFound);
      Raise(err::kPathFileAccessError);
    }
    // A file the program could not have rewritten (read-only to this user) is not replaced
    // either, although the directory would let a rename do it.
    auto check_replaceable = [](const std::string& path, struct stat* found = nullptr) {
      struct stat info {};
      const bool present = Lstat(path.c_str(), &info) == 0;
      if (found != nullptr) {
        *found = info;
        if (!present) found->st_mode = 0;
      }
      if (!present || S_ISLNK(info.st_mode)) return;
      if (!S_ISREG(info.st_mode)) Raise(err::kPathFileAccessError);
      int allowed;
      do {
        allowed = access(path.c_str(), W_OK);
      } while (allowed != 0 && CallAgain(errno));
      if (allowed != 0) RaiseErrno(errno, "");
    };
    check_replaceable(name, old);
    // Only a split's group replaces the other spellings of a name (numbered backups); any
    // other output leaves them alone, so only the split must be able to replace them.
    if (group_depth_ > 0 && group_old_files_ == OldFiles::kNumberedBackup) {
      for (const std::string& other : Matches(parts, CaseIndex::Look::kFresh)) {
        check_replaceable(parts.directory + other);
      }
    }
    return parts;
  }

  // A private file beside `parts`; the index takes the directory's new stamp as ours. A failed
  // create changes nothing in the directory.
  int CreateBeside(const SplitName& parts, mode_t mode, std::string& path,
                   const std::string& name) {
    Sweep(parts.directory);
    sweeper_.Mark(parts.directory);
    int fd = CreatePrivate(parts, mode, path);
    if (fd < 0) RaiseErrno(errno, name);
    index_.Changed(parts.directory);
    return fd;
  }

  // A work file without a name stays open from its close to DeleteScratch, since closing its
  // last descriptor is what removes it.
  bool KeepUnnamed(const Descriptor& descriptor) {
    if (descriptor.kind != Kind::kScratch) return false;
    auto unnamed = unnamed_.find(descriptor.name);
    if (unnamed == unnamed_.end()) return false;
    if (unnamed->second >= 0) close(unnamed->second);
    unnamed->second = descriptor.fd;
    return true;
  }

  // A descriptor that reads an unnamed work file from its start.
  static int ReadBack(int kept) {
    const int fd = Uninterrupted([&] { return fcntl(kept, F_DUPFD_CLOEXEC, 0); });
    if (fd < 0) RaiseErrno(errno, "");
    if (lseek(fd, 0, SEEK_SET) != 0) {
      const int error = errno;
      close(fd);
      RaiseErrno(error, "");
    }
    return fd;
  }

  // An output without a name where the file system can make one and link it later: its
  // private name is only what the commit's record calls it. -1 where it cannot.
  int CreateUnnamed(const SplitName& parts, std::string& path, const std::string& name) {
    if (!CanLinkUnnamed()) return -1;
    Sweep(parts.directory);
    // The commit's record is a hidden file of this run: the mark comes first.
    sweeper_.Mark(parts.directory);
    const int fd =
        OpenFile(PathOf(parts.directory).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
      RaiseErrno(errno, name);
    }
    path = PrivateName(parts, kLinkedKind);
    return fd;
  }

  void RemoveTemporary(const Descriptor& descriptor) noexcept {
    if (descriptor.kind != Kind::kReplace || descriptor.unnamed) return;
    try {
      SplitName parts = Split(descriptor.temporary);
      Unlink(descriptor.temporary.c_str());
      index_.Removed(parts.directory, parts.last);
      index_.Changed(parts.directory);
    } catch (...) {
      // Only the index could not keep up (memory); the temporary is gone all the same.
      Unlink(descriptor.temporary.c_str());
    }
  }

  // Handles are numbered afresh for every open and never reused, so a handle kept after its
  // close fails with "Bad file name or number" instead of reaching a later file.
  FileHandle Track(Descriptor descriptor) {
    FileHandle handle = next_handle_++;
    descriptors_.emplace(handle, std::move(descriptor));
    return handle;
  }
  Descriptor& Find(FileHandle file) {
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
  Sweeper sweeper_;
  int group_depth_ = 0;
  OldFiles group_old_files_ = OldFiles::kReplaced;
  std::vector<Staged> staged_;
  // Names that commits made while tidying later leave to remove (TidyLater).
  bool tidy_later_ = false;
  std::vector<std::string> tidy_;
  // Work files without a name, by the name the program knows them by: the descriptor kept
  // since their close, or -1 while they are still written.
  std::map<std::string, int> unnamed_;
};

PosixFiles real_files;
FileService* installed = nullptr;

}  // namespace

// Names cross into the locale's encoding here, so that everything above sees the program's.
FileService& Files() { return installed != nullptr ? *installed : WithLocaleNames(real_files); }
FileService& DiskNamedFiles() { return installed != nullptr ? *installed : real_files; }
void UseFiles(FileService* files) { installed = files; }
void ForgetSweeps() { real_files.ForgetSweeps(); }
void LeaveMarkers() { real_files.LeaveMarkers(); }
void KeepCaseIndexes() { real_files.KeepIndexes(); }
void ForgetCaseIndexes() { real_files.ForgetIndexes(); }

}  // namespace halfcell::platform
