// A group's commit: every output is already written; each old file gets a second name (a hard
// link, or on a file system without links the old file itself is moved there at its turn),
// the record of the commit is written and synced, the directory synced, the renames made, the
// directory synced again, and the record and second names removed. An old file that is only
// replaced (no numbered backup) needs no second name of its own: one exchange of the two names
// puts the new file in place and the old one under the new one's private name, where it waits
// for the tidying up, so that replacing a file costs two directory operations, not four. A new
// file whose name was free has no name until the commit links it there, one directory
// operation instead of a create and a rename. A later run that finds a record whose owner is
// gone completes it when every new file is in place and otherwise undoes what was done.
#include "platform/files_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files_backups.h"
#include "platform/files_notes.h"
#include "platform/files_private.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {

using Keep = CommitStep::Keep;

GroupCommit::GroupCommit(std::vector<Staged> staged, FileService::OldFiles old_files,
                         CaseIndex& index)
    : staged_(std::move(staged)),
      old_files_(old_files),
      index_(index),
      directory_(staged_.empty() ? "" : Split(staged_.front().name).directory),
      lone_(staged_.size() == 1 && old_files == FileService::OldFiles::kReplaced) {}

GroupCommit::~GroupCommit() { CloseAll(); }

void GroupCommit::CloseAll() noexcept {
  for (Staged& each : staged_) {
    if (each.fd >= 0) close(each.fd);
    each.fd = -1;
  }
  for (int* fd : {&record_fd_, &directory_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void GroupCommit::Fail(int error, const std::string& name) {
  Undo();
  RaiseErrno(error, name);
}

void GroupCommit::StopIfSignalled() {
  if (const int number = EndingSignalNumber(); number != 0) {
    Undo();
    throw EndingSignal{number};
  }
}

// Stage: what each output finds at its name, and the second names of the old files it keeps.
void GroupCommit::Stage() {
  steps_.reserve(staged_.size());
  for (const Staged& each : staged_) {
    // In the list before anything is made for it, so that a failure undoes that too.
    steps_.emplace_back();
    StageOne(each, steps_.back());
  }
}

void GroupCommit::StageOne(const Staged& each, CommitStep& step) {
  const SplitName parts = Split(each.name);
  step.entry = {Split(each.temporary).last, parts.last, "", 0, 0, "", each.unnamed};
  if (each.unnamed) {
    // Nothing was at its name when it began: it is linked there, and its bytes tell a later
    // run whether it was.
    step.entry.content = ContentDigest(each.digest);
    KeepVariants(each, nullptr, step);
    return;
  }
  struct stat old;
  const bool has_old = Lstat(each.name.c_str(), &old) == 0 && !S_ISDIR(old.st_mode);
  KeepVariants(each, has_old ? &old : nullptr, step);
  if (!has_old || lone_) return;
  if (old_files_ == FileService::OldFiles::kReplaced && S_ISREG(old.st_mode) &&
      !ExchangeRefused(old.st_dev)) {
    step.keep = Keep::kExchange;
    step.entry.content = ContentDigest(each.digest);
    return;
  }
  const bool backup = old_files_ == FileService::OldFiles::kNumberedBackup &&
                      S_ISREG(old.st_mode) && !SameContent(each.name, each.temporary) &&
                      !BackedUpAlready(each.name, each.name);
  const std::string kept = backup ? NextBackupName(each.name) : PrivateName(parts, kKeptKind);
  step.entry.kept = Split(kept).last;
  if (Link(each.name.c_str(), kept.c_str()) == 0) {
    step.keep = Keep::kLink;
    step.kept_made = true;
  } else if (errno == EEXIST) {
    Fail(errno, each.name);
  } else {
    step.keep = Keep::kMove;
  }
}

// An earlier split's file under another spelling (copied from a disk that upper-cases names)
// goes once the new one is in place; what differs is kept first, as a backup of the new name.
// Without a link for it the commit fails rather than lose that file. `old` is what holds the
// exact name, if anything does.
void GroupCommit::KeepVariants(const Staged& each, const struct stat* old, CommitStep& step) {
  if (old_files_ != FileService::OldFiles::kNumberedBackup) return;
  const SplitName parts = Split(each.name);
  for (const std::string& other :
       index_.Matches(parts.directory, parts.last, CaseIndex::Look::kKept)) {
    const std::string path = parts.directory + other;
    struct stat variant;
    if (other == parts.last || Lstat(path.c_str(), &variant) != 0 || !S_ISREG(variant.st_mode))
      continue;
    if (old != nullptr) {
      // Both spellings reach a file: one file where the disk folds case (or a hard link),
      // two only where the directory lists both as entries of their own.
      if (variant.st_dev == old->st_dev && variant.st_ino == old->st_ino) continue;
      if (!index_.Listed(parts.directory, parts.last) || !index_.Listed(parts.directory, other))
        continue;
    }
    // Without the exact spelling on disk, the other one is a file of its own.
    if (!SameContent(path, each.Readable()) && !BackedUpAlready(path, each.name)) {
      const std::string backup = NextBackupName(each.name);
      if (Link(path.c_str(), backup.c_str()) != 0) Fail(errno, each.name);
      step.variant_backups.push_back(backup);
    }
    step.variants.push_back(other);
  }
}

// Record: what a later run needs to finish or undo the commit, unless a lone rename makes it.
void GroupCommit::Record() {
  if (lone_) return;
  const std::string& first = staged_.front().name;
  record_fd_ = CreatePrivate(Split(first), 0600, record_, kRecordKind);
  if (record_fd_ < 0) Fail(errno, first);
  std::vector<CommitEntry> entries;
  entries.reserve(steps_.size());
  for (std::size_t i = 0; i < steps_.size(); ++i)
    entries.push_back(Stamped(steps_[i].entry, directory_, staged_[i].fd));
  const std::string text = RecordText(entries);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(record_fd_, text.data() + done, text.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || !CallAgain(errno)) {
      Fail(put == 0 ? ENOSPC : errno, first);
    }
  }
}

// Sync: every output and the record reach the device before the first rename. Writeback of
// all of them starts first, so that the syncs that follow share one flush of the journal
// instead of waiting for one each. An unnamed output stays open: closing it would lose it.
void GroupCommit::Sync() {
  for (const Staged& each : staged_) {
    if (each.fd >= 0) sync_file_range(each.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  if (record_fd_ >= 0) sync_file_range(record_fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (Staged& each : staged_) {
    if (each.fd < 0) continue;
    StopIfSignalled();
    const int error = each.unnamed ? SyncDescriptor(each.fd) : SyncAndClose(each.fd);
    if (error != 0) Fail(error, each.name);
  }
  const std::string& first = staged_.front().name;
  if (record_fd_ >= 0) {
    StopIfSignalled();
    if (const int error = SyncAndClose(record_fd_); error != 0) Fail(error, first);
  }
  // Opened before any rename: a directory that cannot be opened for its sync (one the user may
  // write but not read) fails the commit while every old file is still there.
  directory_fd_ = OpenFile(PathOf(directory_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0) Fail(errno, first);
  if (!lone_) {
    StopIfSignalled();
    if (const int error = SyncDescriptor(directory_fd_); error != 0) Fail(error, first);
  }
  StopIfSignalled();
}

// PutInPlace: the exchanges go first, so that one the file system refuses is met before
// anything is in place; then the renames and links, and the directory synced. Once a name has
// changed the rest follow, so that the group is never left half in place.
bool GroupCommit::PutInPlace() {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].keep == Keep::kExchange) order.push_back(i);
  }
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].keep != Keep::kExchange) order.push_back(i);
  }
  for (std::size_t n = 0; n < order.size(); ++n) {
    if (!PutOne(order[n], n == 0)) return false;
  }
  if (const int error = SyncDescriptor(directory_fd_); error != 0)
    Fail(error, staged_.front().name);
  close(directory_fd_);
  directory_fd_ = -1;
  return true;
}

bool GroupCommit::PutOne(std::size_t i, bool first) {
  CommitStep& step = steps_[i];
  const Staged& each = staged_[i];
  const std::string target = directory_ + step.entry.last;
  if (step.keep == Keep::kExchange) {
    if (Exchange(each.temporary.c_str(), target.c_str()) == 0) {
      step.in_place = true;
      return true;
    }
    const int error = errno;
    struct stat info;
    if (!first || !CannotExchange(error) || Lstat(target.c_str(), &info) != 0) Fail(error, target);
    RefuseExchange(info.st_dev);
    return false;
  }
  if (step.keep == Keep::kMove) {
    if (Rename(target.c_str(), (directory_ + step.entry.kept).c_str()) != 0) Fail(errno, target);
    step.kept_made = true;
  }
  if (each.unnamed && !step.named) {
    if (LinkUnnamed(each.fd, target.c_str()) == 0) {
      step.in_place = true;
      return true;
    }
    // Something took the name since the output began: it is replaced, as a rename would.
    if (errno != EEXIST || LinkUnnamed(each.fd, each.temporary.c_str()) != 0) Fail(errno, target);
    step.named = true;
  }
  if (Rename(each.temporary.c_str(), target.c_str()) != 0) Fail(errno, target);
  step.in_place = true;
  return true;
}

// Tidy: from here every file is in place and on the device; the record, the old files' second
// names and the other spellings a split replaced go, now or with the run's other commits.
void GroupCommit::Tidy(std::vector<std::string>* later) {
  CloseAll();
  std::vector<std::string> tidy;
  if (!record_.empty()) tidy.push_back(record_);
  for (const CommitStep& step : steps_) {
    for (const std::string& other : step.variants) {
      tidy.push_back(directory_ + other);
      index_.Removed(directory_, other);
    }
    if (step.kept_made && step.entry.kept.starts_with('.'))
      tidy.push_back(directory_ + step.entry.kept);
    if (step.keep == Keep::kExchange) tidy.push_back(directory_ + step.entry.temporary);
  }
  if (later != nullptr) {
    later->insert(later->end(), tidy.begin(), tidy.end());
  } else {
    for (const std::string& path : tidy) RemoveLeftover(path);
    // So that a power cut right after the run leaves no hidden file of this commit behind. A
    // failure here loses nothing: the next run's sweep finds the commit complete and tidies it.
    if (!tidy.empty()) SyncDirectory(directory_);
  }
  index_.Changed(directory_);
  for (const CommitStep& step : steps_) {
    index_.Added(directory_, step.entry.last);
    if (step.kept_made && !step.entry.kept.starts_with('.'))
      index_.Added(directory_, step.entry.kept);
    for (const std::string& backup : step.variant_backups)
      index_.Added(directory_, Split(backup).last);
  }
  index_.Committed(directory_);
}

// Undo: every old file back at its name, the outputs and the record gone.
void GroupCommit::Undo() noexcept {
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) UndoOne(*step);
  CloseAll();
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    const bool has_name = !staged_[i].unnamed || (i < steps_.size() && steps_[i].named);
    if (has_name) Unlink(staged_[i].temporary.c_str());
  }
  if (!record_.empty()) Unlink(record_.c_str());
  SyncDirectory(directory_);
  index_.Forget(directory_);
  steps_.clear();
  record_.clear();
}

void GroupCommit::UndoOne(const CommitStep& step) noexcept {
  const std::string target = directory_ + step.entry.last;
  const std::string kept = directory_ + step.entry.kept;
  if (step.keep == Keep::kExchange) {
    // The old file back at its name; the new one it replaces goes with the private name.
    if (step.in_place) Rename((directory_ + step.entry.temporary).c_str(), target.c_str());
  } else if (step.in_place || step.keep == Keep::kMove) {
    if (step.kept_made) {
      Rename(kept.c_str(), target.c_str());
    } else if (step.in_place) {
      Unlink(target.c_str());
    }
  } else if (step.kept_made) {
    Unlink(kept.c_str());
  }
  for (const std::string& backup : step.variant_backups) Unlink(backup.c_str());
}

std::vector<Staged> GroupCommit::Restart() {
  if (record_fd_ >= 0) close(record_fd_);
  record_fd_ = -1;
  if (!record_.empty()) Unlink(record_.c_str());
  record_.clear();
  steps_.clear();
  if (directory_fd_ >= 0) close(directory_fd_);
  directory_fd_ = -1;
  return std::move(staged_);
}

void Commit(std::vector<Staged> staged, FileService::OldFiles old_files, CaseIndex& index,
            std::vector<std::string>* tidy_later) {
  if (staged.empty()) return;
  const std::string directory = Split(staged.front().name).directory;
  for (const Staged& each : staged) {
    if (Split(each.name).directory == directory) continue;
    // Outputs of several directories have no one record: each goes on its own.
    for (Staged& one : staged) Commit({std::move(one)}, old_files, index, tidy_later);
    return;
  }
  GroupCommit commit(std::move(staged), old_files, index);
  commit.Stage();
  commit.Record();
  commit.Sync();
  if (!commit.PutInPlace()) return Commit(commit.Restart(), old_files, index, tidy_later);
  commit.Tidy(tidy_later);
}

}  // namespace halfcell::platform::files_internal
