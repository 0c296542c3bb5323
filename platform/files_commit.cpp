// A group's commit: every output is already synced; each old file gets a second name (a hard
// link, or on a file system without links the old file itself is moved there at its turn),
// the record of the commit is written and synced, the directory synced, the renames made, the
// directory synced again, and the record and second names removed. An old file that is only
// replaced (no numbered backup) needs no second name of its own: one exchange of the two names
// puts the new file in place and the old one under the new one's private name, where it waits
// for the tidying up, so that replacing a file costs two directory operations, not four. A later
// run that finds a record whose owner is gone completes it when every rename was made (every
// temporary is gone) and otherwise undoes the renames that were made from the second names.
#include "platform/files_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/files_notes.h"
#include "platform/files_private.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {
namespace {

bool SameContent(const std::string& a, const std::string& b) {
  int fa = OpenFile(a.c_str(), O_RDONLY | O_CLOEXEC);
  int fb = OpenFile(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  struct stat sa, sb;
  if (same) same = fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
  std::vector<char> ba(65536), bb(65536);
  while (same) {
    ssize_t na = read(fa, ba.data(), ba.size());
    if (na < 0 && CallAgain(errno)) continue;
    if (na <= 0) {
      same = na == 0;
      break;
    }
    std::size_t got = 0;
    while (same && got < static_cast<std::size_t>(na)) {
      ssize_t nb = read(fb, bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb < 0 && CallAgain(errno)) continue;
      if (nb <= 0) same = false;
      if (nb > 0) got += static_cast<std::size_t>(nb);
    }
    if (same) same = std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) == 0;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

std::string BackupName(const std::string& path, unsigned number) {
  return path + ".~" + std::to_string(number) + "~";
}

// The first number that no numbered backup of `path` takes.
unsigned FreeBackupNumber(const std::string& path) {
  unsigned number = 1;
  while (Present(BackupName(path, number))) ++number;
  return number;
}

// "name.~N~" with the next number not taken, as numbered backups are named.
std::string NextBackupName(const std::string& path) {
  return BackupName(path, FreeBackupNumber(path));
}

// Whether the newest numbered backup of `path` holds what `old` holds already, as it does
// after a run that made the backup and was cut short before its renames: a second backup of
// the same content would only hide the one before it.
bool BackedUpAlready(const std::string& old, const std::string& path) {
  const unsigned free = FreeBackupNumber(path);
  return free > 1 && SameContent(old, BackupName(path, free - 1));
}

// Devices whose file system refused an exchange: their commits keep old files by links.
std::set<dev_t>& NoExchange() {
  static std::set<dev_t> devices;
  return devices;
}

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

void Commit(std::vector<Staged> staged, FileService::OldFiles old_files, CaseIndex& index,
            std::vector<std::string>* tidy_later) {
  if (staged.empty()) return;
  const std::string directory = Split(staged.front().name).directory;
  for (const Staged& each : staged) {
    if (Split(each.name).directory != directory) {
      // Outputs of several directories have no one record: each goes on its own.
      for (std::size_t i = 0; i < staged.size(); ++i) {
        Commit({staged[i]}, old_files, index, tidy_later);
      }
      return;
    }
  }
  int record_fd = -1;
  int directory_fd = -1;
  auto close_open = [&] {
    for (Staged& each : staged) {
      if (each.fd >= 0) close(each.fd);
      each.fd = -1;
    }
    for (int* fd : {&record_fd, &directory_fd}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  };
  struct Step {
    CommitEntry entry;
    bool moved = false;  // the old file itself goes to `kept` at its turn (no links here)
    bool renamed = false;
    bool kept_made = false;
    bool exchange = false;  // the old file goes to the temporary name by the rename itself
    std::vector<std::string> variant_backups;  // of old files under another spelling
    std::vector<std::string> variants;         // those files, to go once the new one is there
  };
  std::vector<Step> steps;
  std::string record;
  auto undo = [&] {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      const std::string target = directory + step->entry.last;
      const std::string kept = directory + step->entry.kept;
      if (step->exchange) {
        // The old file back at its name; the new one it replaces goes with it.
        if (step->renamed) Rename((directory + step->entry.temporary).c_str(), target.c_str());
      } else if (step->renamed || step->moved) {
        if (step->kept_made) {
          Rename(kept.c_str(), target.c_str());
        } else if (step->renamed) {
          Unlink(target.c_str());
        }
      } else if (step->kept_made) {
        Unlink(kept.c_str());
      }
      for (const std::string& backup : step->variant_backups) Unlink(backup.c_str());
    }
    close_open();
    for (const Staged& each : staged) Unlink(each.temporary.c_str());
    if (!record.empty()) Unlink(record.c_str());
    SyncDirectory(directory);
    index.Forget(directory);
  };
  auto fail = [&](int error, const std::string& name) {
    undo();
    RaiseErrno(error, name);
  };
  // A signal noted before the first rename abandons the commit: no sync or rename starts
  // after it, and the old files stay. Once a rename is made the rest follow, so that the
  // group is never left half in place.
  auto stop_if_signalled = [&] {
    if (const int number = EndingSignalNumber(); number != 0) {
      undo();
      throw EndingSignal{number};
    }
  };

  // Alone and with nothing to keep, a rename is all-or-nothing by itself.
  const bool simple = staged.size() == 1 && old_files == FileService::OldFiles::kReplaced;
  for (const Staged& each : staged) {
    Step step;
    SplitName parts = Split(each.name);
    step.entry = {Split(each.temporary).last, parts.last, "", 0, 0, ""};
    struct stat old;
    const bool has_old = Lstat(each.name.c_str(), &old) == 0 && !S_ISDIR(old.st_mode);
    if (old_files == FileService::OldFiles::kNumberedBackup) {
      // An earlier split's file under another spelling (copied from a disk that upper-cases
      // names) goes once the new one is in place; what differs is kept first, as a backup of
      // the new name. Without a link for it the commit fails rather than lose that file.
      for (const std::string& other :
           index.Matches(parts.directory, parts.last, CaseIndex::Look::kKept)) {
        const std::string path = parts.directory + other;
        struct stat info;
        if (other == parts.last || Lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
          continue;
        if (has_old) {
          // Both spellings reach a file: one file where the disk folds case (or a hard link),
          // two only where the directory lists both as entries of their own.
          if (info.st_dev == old.st_dev && info.st_ino == old.st_ino) continue;
          if (!index.Listed(parts.directory, parts.last) || !index.Listed(parts.directory, other))
            continue;
        }
        // Without the exact spelling on disk, the other one is a file of its own.
        if (!SameContent(path, each.temporary) && !BackedUpAlready(path, each.name)) {
          const std::string backup = NextBackupName(each.name);
          if (Link(path.c_str(), backup.c_str()) != 0) {
            int error = errno;
            steps.push_back(step);
            fail(error, each.name);
          }
          step.variant_backups.push_back(backup);
        }
        step.variants.push_back(other);
      }
    }
    if (has_old && !simple && old_files == FileService::OldFiles::kReplaced &&
        S_ISREG(old.st_mode) && NoExchange().count(old.st_dev) == 0) {
      step.exchange = true;
      step.entry.content = ContentDigest(each.digest);
    } else if (has_old && !simple) {
      const bool backup = old_files == FileService::OldFiles::kNumberedBackup &&
                          S_ISREG(old.st_mode) && !SameContent(each.name, each.temporary) &&
                          !BackedUpAlready(each.name, each.name);
      const std::string kept = backup ? NextBackupName(each.name) : PrivateName(parts, kKeptKind);
      step.entry.kept = Split(kept).last;
      if (Link(each.name.c_str(), kept.c_str()) == 0) {
        step.kept_made = true;
      } else if (errno == EEXIST) {
        int error = errno;
        steps.push_back(step);
        fail(error, each.name);
      } else {
        step.moved = true;
      }
    }
    steps.push_back(step);
  }
  if (!simple) {
    SplitName parts = Split(staged.front().name);
    record_fd = CreatePrivate(parts, 0600, record, kRecordKind);
    if (record_fd < 0) fail(errno, staged.front().name);
    const std::string text = RecordText([&] {
      std::vector<CommitEntry> entries;
      entries.reserve(steps.size());
      for (std::size_t i = 0; i < steps.size(); ++i)
        entries.push_back(Stamped(steps[i].entry, directory, staged[i].fd));
      return entries;
    }());
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t put = write(record_fd, text.data() + done, text.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put == 0 || !CallAgain(errno)) {
        fail(put == 0 ? ENOSPC : errno, staged.front().name);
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
    stop_if_signalled();
    if (int error = SyncAndClose(each.fd); error != 0) fail(error, each.name);
  }
  if (record_fd >= 0) {
    stop_if_signalled();
    if (int error = SyncAndClose(record_fd); error != 0) fail(error, staged.front().name);
  }
  // Opened before any rename: a directory that cannot be opened for its sync (one the user may
  // write but not read) fails the commit while every old file is still there.
  directory_fd = OpenFile(PathOf(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) fail(errno, staged.front().name);
  if (!simple) {
    stop_if_signalled();
    if (int error = SyncDescriptor(directory_fd); error != 0) fail(error, staged.front().name);
  }
  stop_if_signalled();
  // The exchanges go first: one the file system refuses is then met before anything is in
  // place, and the commit starts again keeping the old files by links.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (steps[i].exchange) order.push_back(i);
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (!steps[i].exchange) order.push_back(i);
  }
  for (std::size_t i : order) {
    Step& step = steps[i];
    const std::string target = directory + step.entry.last;
    if (step.exchange) {
      if (Exchange(staged[i].temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        struct stat info;
        if (i == order.front() && CannotExchange(error) && Lstat(target.c_str(), &info) == 0) {
          NoExchange().insert(info.st_dev);
          close_open();
          Unlink(record.c_str());
          for (Staged& each : staged) each.fd = -1;
          return Commit(std::move(staged), old_files, index, tidy_later);
        }
        fail(error, target);
      }
      step.renamed = true;
      continue;
    }
    if (step.moved) {
      if (Rename(target.c_str(), (directory + step.entry.kept).c_str()) != 0) fail(errno, target);
      step.kept_made = true;
    }
    if (Rename(staged[i].temporary.c_str(), target.c_str()) != 0) fail(errno, target);
    step.renamed = true;
  }
  if (int error = SyncDescriptor(directory_fd); error != 0) fail(error, staged.front().name);
  close(directory_fd);
  directory_fd = -1;
  // From here every file is in place and on the device; what follows only tidies up.
  std::vector<std::string> tidy;
  if (!record.empty()) tidy.push_back(record);
  // The other spellings a split replaced go only now that the new files are on the device.
  for (const Step& step : steps) {
    for (const std::string& other : step.variants) {
      tidy.push_back(directory + other);
      index.Removed(directory, other);
    }
  }
  for (const Step& step : steps) {
    if (step.kept_made && step.entry.kept.starts_with('.')) {
      tidy.push_back(directory + step.entry.kept);
    }
    if (step.exchange) tidy.push_back(directory + step.entry.temporary);
  }
  if (tidy_later != nullptr) {
    tidy_later->insert(tidy_later->end(), tidy.begin(), tidy.end());
  } else {
    for (const std::string& path : tidy) RemoveLeftover(path);
    // So that a power cut right after the run leaves no hidden file of this commit behind. A
    // failure here loses nothing: the next run's sweep finds the commit complete and tidies it.
    if (!tidy.empty()) SyncDirectory(directory);
  }
  index.Changed(directory);
  for (const Step& step : steps) {
    index.Added(directory, step.entry.last);
    if (step.kept_made && !step.entry.kept.starts_with('.'))
      index.Added(directory, step.entry.kept);
    for (const std::string& backup : step.variant_backups)
      index.Added(directory, Split(backup).last);
  }
  index.Committed(directory);
}

}  // namespace halfcell::platform::files_internal
