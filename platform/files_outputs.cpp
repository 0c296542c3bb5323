// The outputs of the file service from their create to their commit: each written under a
// private name beside its own, or, where nothing holds that name and the file system allows,
// without any name until its commit links it there; the work files, which never need a name;
// the groups and what their commits leave to tidy up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ground/errors.h"
#include "platform/files_notes.h"
#include "platform/files_posix.h"
#include "platform/files_private.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {

FileHandle PosixFiles::CreateOutput(const std::string& name) {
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

FileHandle PosixFiles::CreateInPlace(const std::string& name) {
  FileHandle file = CreateNewInPlace(name);
  if (file == kNameTaken) Raise(err::kPathFileAccessError);
  return file;
}

FileHandle PosixFiles::CreateNewInPlace(const std::string& name) {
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

FileHandle PosixFiles::CreateScratch(const std::string& near, std::string& scratch_name) {
  CheckName(near);
  SplitName parts = Split(near);
  std::string path;
  // A file without a name costs the directory nothing and leaves nothing after a kill or a
  // power cut; where the file system cannot make one, a private name does instead.
  int fd = OpenFile(PathOf(parts.directory).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    path = NumberedPrivateName(parts, kWorkKind, ++unnamed_names_);
    unnamed_.emplace(path, -1);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    fd = CreateBeside(parts, 0600, path, near);
  } else {
    RaiseErrno(errno, near);
  }
  scratch_name = path;
  return Track({fd, Kind::kScratch, "", path, {}});
}

void PosixFiles::Close(FileHandle file) {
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

void PosixFiles::Discard(FileHandle file) noexcept {
  auto found = descriptors_.find(file);
  if (found == descriptors_.end()) return;
  Descriptor discarded = std::move(found->second);
  descriptors_.erase(found);
  if (KeepUnnamed(discarded)) return;
  close(discarded.fd);
  RemoveTemporary(discarded);
}

void PosixFiles::DeleteScratch(const std::string& scratch_name) {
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

void PosixFiles::BeginGroup(OldFiles old_files) {
  if (group_depth_++ > 0) return;
  group_old_files_ = old_files;
  group_swept_.reset();
  group_looked_.reset();
}

void PosixFiles::CommitGroup() {
  if (group_depth_ == 0) Raise(err::kBadFileNameOrNumber);
  if (--group_depth_ > 0) return;
  std::vector<Staged> staged = std::move(staged_);
  staged_.clear();
  Commit(staged, group_old_files_, index_, tidy_later_ ? &tidy_ : nullptr);
}

void PosixFiles::TidyLater(bool on) noexcept {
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

void PosixFiles::ForgetSweeps() {
  LeaveMarkers();
  sweeper_.Forget();
}

// Only once nothing of this process's hidden files is left.
void PosixFiles::LeaveMarkers() noexcept {
  if (!staged_.empty() || !tidy_.empty()) return;
  for (const auto& [handle, descriptor] : descriptors_) {
    if (descriptor.kind == Kind::kReplace || descriptor.kind == Kind::kScratch) return;
  }
  sweeper_.Unmark();
}

void PosixFiles::AbandonGroup() noexcept {
  if (group_depth_ == 0) return;
  // An inner group left by a failure spoils the outer one too: its outputs go now.
  group_depth_ = 0;
  for (const Staged& staged : staged_) {
    if (staged.fd >= 0) close(staged.fd);
    if (!staged.unnamed) Unlink(staged.temporary.c_str());
  }
  staged_.clear();
}

// The checks before an output is started: what already holds the name (in any case) must
// be a file or a link that can be replaced, not a directory, a FIFO or a device.
// `old`, when given, receives what holds the exact name (st_mode 0 when nothing does).
SplitName PosixFiles::OutputName(const std::string& name, struct stat* old) {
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
  // Only a split's group replaces the other spellings of a name (numbered backups); any
  // other output leaves them alone, so only the split must be able to replace them.
  if (group_depth_ == 0 || group_old_files_ != OldFiles::kNumberedBackup) {
    check_replaceable(name, old);
    return parts;
  }
  // The exact name is looked at whatever the index says: a directory's times may not show a
  // change made in the same clock tick as the index was read.
  // The group's first look in a directory asks it for its state; the others, made a moment
  // later for the same survey, take that answer: the commit's own look at the other spellings
  // trusts the index just as far.
  check_replaceable(name, old);
  const bool looked = group_looked_ == parts.directory;
  for (const std::string& other :
       Matches(parts, looked ? CaseIndex::Look::kKept : CaseIndex::Look::kFresh)) {
    if (other != parts.last) check_replaceable(parts.directory + other);
  }
  group_looked_ = parts.directory;
  return parts;
}

// A private file beside `parts`; the index takes the directory's new stamp as ours. A failed
// create changes nothing in the directory.
int PosixFiles::CreateBeside(const SplitName& parts, mode_t mode, std::string& path,
                             const std::string& name) {
  SweepForOutput(parts.directory);
  sweeper_.Mark(parts.directory);
  int fd = CreatePrivate(parts, mode, path);
  if (fd < 0) RaiseErrno(errno, name);
  index_.Changed(parts.directory);
  return fd;
}

void PosixFiles::SweepForOutput(const std::string& directory) {
  if (group_depth_ > 0 && group_swept_ == directory) return;
  std::pair<dev_t, ino_t> known;
  const bool fresh = group_depth_ > 0 && group_looked_ == directory &&
                     index_.JustLooked(directory, known.first, known.second);
  sweeper_.Sweep(directory, index_, fresh ? &known : nullptr);
  if (group_depth_ > 0) group_swept_ = directory;
}

// A work file without a name stays open from its close to DeleteScratch, since closing its
// last descriptor is what removes it.
bool PosixFiles::KeepUnnamed(const Descriptor& descriptor) {
  if (descriptor.kind != Kind::kScratch) return false;
  auto unnamed = unnamed_.find(descriptor.name);
  if (unnamed == unnamed_.end()) return false;
  if (unnamed->second >= 0) close(unnamed->second);
  unnamed->second = descriptor.fd;
  return true;
}

// A descriptor that reads an unnamed work file from its start.
int PosixFiles::ReadBack(int kept) {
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
int PosixFiles::CreateUnnamed(const SplitName& parts, std::string& path, const std::string& name) {
  if (!CanLinkUnnamed()) return -1;
  SweepForOutput(parts.directory);
  // The commit's record is a hidden file of this run: the mark comes first.
  sweeper_.Mark(parts.directory);
  const int fd = OpenFile(PathOf(parts.directory).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
    RaiseErrno(errno, name);
  }
  path = NumberedPrivateName(parts, kLinkedKind, ++unnamed_names_);
  return fd;
}

void PosixFiles::RemoveTemporary(const Descriptor& descriptor) noexcept {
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

}  // namespace halfcell::platform::files_internal
