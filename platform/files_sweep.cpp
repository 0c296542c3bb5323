// The sweep trusts nothing that a file can claim. A hidden name is acted on only in the exact
// private form; the pid and boot it carries only say whether its owner may still be alive. The
// records it finds are read by files_recovery; every other hidden file is looked at without
// following a link and removed only as a regular file of this user, through one descriptor of
// the directory.
#include "platform/files_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files_notes.h"
#include "platform/files_private.h"
#include "platform/files_recovery.h"
#include "platform/files_system.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {
namespace {

// The attributes of a directory that say which runs may have left hidden files in it: one
// per run, so that runs never change one another's, and one that says the directory was
// swept since markers are kept in it (a directory copied without its attributes, or written
// by a program that kept none, is listed once).
constexpr std::string_view kRunPrefix = "user.halfcell.run.";
constexpr char kSweptAttribute[] = "user.halfcell.swept";
// Larger than the attribute names a directory of ours carries.
constexpr std::size_t kLongestAttributeList = 1 << 16;

std::string RunAttribute(const std::string& token) { return std::string(kRunPrefix) + token; }

// Whether the marks on the directory `directory_fd` ask for a sweep; `gone` receives the
// tokens of the runs they name that are gone.
bool MarksAskForSweep(int directory_fd, std::vector<std::string>& gone) {
  std::string names(4096, '\0');
  ssize_t got;
  for (;;) {
    got = Uninterrupted([&] { return flistxattr(directory_fd, names.data(), names.size()); });
    if (got >= 0) break;
    if (errno != ERANGE || names.size() >= kLongestAttributeList) return true;
    names.resize(names.size() * 4);
  }
  names.resize(static_cast<std::size_t>(got));
  bool swept_before = false;
  std::size_t at = 0;
  while (at < names.size()) {
    std::size_t end = names.find('\0', at);
    if (end == std::string::npos) end = names.size();
    const std::string_view name(names.data() + at, end - at);
    at = end + 1;
    if (name == kSweptAttribute) swept_before = true;
    if (!name.starts_with(kRunPrefix)) continue;
    std::optional<PrivateOwner> owner = OwnerOfToken(name.substr(kRunPrefix.size()));
    if (owner && OwnerGone(*owner)) gone.emplace_back(name.substr(kRunPrefix.size()));
  }
  return !swept_before || !gone.empty();
}

void DropTokens(int directory_fd, const std::vector<std::string>& leaving) {
  for (const std::string& token : leaving) {
    Uninterrupted([&] { return fremovexattr(directory_fd, RunAttribute(token).c_str()); });
  }
}

// After a sweep that left nothing of the runs that are gone: their marks go, and the next
// sweep need not list unless a mark asks for it. Where a directory takes no attributes
// (ENOTSUP), every sweep lists, as before there were marks.
void MarkSwept(int directory_fd, const std::vector<std::string>& gone) {
  DropTokens(directory_fd, gone);
  char value;
  if (Uninterrupted([&] { return fgetxattr(directory_fd, kSweptAttribute, &value, 0); }) < 0)
    Uninterrupted([&] { return fsetxattr(directory_fd, kSweptAttribute, "", 0, 0); });
}

struct Hidden {
  std::string last;
  PrivateOwner owner;
};

// What a pass over a directory finds: the records and other hidden files of runs that are
// gone, and every other name, for the case index.
struct GoneRuns {
  std::vector<Hidden> records, leftovers;
  CaseIndex::Listing names;
};

// One pass over the directory `fd`; nothing when it cannot be read.
std::optional<GoneRuns> ListGoneRuns(int fd) {
  const int list_fd = OpenAt(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (dir == nullptr) {
    if (list_fd >= 0) close(list_fd);
    return std::nullopt;
  }
  GoneRuns found;
  try {
    while (dirent* entry = readdir(dir)) {
      // Only a hidden name can be a leftover: the others, nearly all, cost no string.
      if (entry->d_name[0] != '.') {
        found.names.Add(entry->d_name);
        continue;
      }
      std::optional<PrivateOwner> owner = OwnerOf(entry->d_name);
      if (!owner || !OwnerGone(*owner)) {
        found.names.Add(entry->d_name);
        continue;
      }
      (owner->kind == kRecordKind ? found.records : found.leftovers)
          .push_back({entry->d_name, *owner});
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  return found;
}

using Owner = std::pair<pid_t, std::string>;

// The records' commits finished or undone, then the other hidden files of runs that are gone
// removed; the owners of what had to be left.
std::set<Owner> ClearGoneRuns(int fd, const std::string& directory, const GoneRuns& found) {
  std::set<Owner> left;
  for (const Hidden& record : found.records) {
    if (!RecoverCommit(fd, directory, record.last))
      left.insert({record.owner.pid, record.owner.boot});
  }
  for (const Hidden& leftover : found.leftovers) {
    // A file a left record may need stays with it.
    if (left.count({leftover.owner.pid, leftover.owner.boot}) != 0) continue;
    const Found file = Look(fd, leftover.last);
    if (!file.present) continue;
    const std::string refusal = Refusal(file.info, leftover.owner.kind != kKeptKind);
    if (!refusal.empty()) {
      SayAboutFile(directory + leftover.last, "left as it is: " + refusal);
      left.insert({leftover.owner.pid, leftover.owner.boot});
      continue;
    }
    RemoveLeftoverAt(fd, directory, leftover.last);
  }
  return left;
}

}  // namespace

void Sweeper::Mark(const std::string& directory) noexcept {
  try {
    if (marked_by_ != OwnPid()) {
      marked_.clear();
      marked_by_ = OwnPid();
      token_ = OwnToken();
    }
    if (marked_.count(directory) != 0) return;
    OpenDescriptor fd(
        OpenFile(PathOf(directory).c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return;
    // Before any hidden file of this run can be on the device, its mark is.
    if (Uninterrupted(
            [&] { return fsetxattr(fd.get(), RunAttribute(token_).c_str(), "", 0, 0); }) != 0 ||
        SyncDescriptor(fd.get()) != 0) {
      // Unmarked, this run's leftovers must not wait for a mark: every sweep lists again.
      Uninterrupted([&] { return fremovexattr(fd.get(), kSweptAttribute); });
    }
    marked_.insert(directory);
  } catch (...) {
    // Memory ran out: the directory is marked again at the next hidden file.
  }
}

void Sweeper::Unmark() noexcept {
  if (marked_by_ != OwnPid() || RemovalFailed()) return;
  try {
    for (const std::string& directory : marked_) {
      OpenDescriptor fd(
          OpenFile(PathOf(directory).c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
      // Unsynced: a mark that comes back after a power cut only costs a sweep.
      if (fd.get() >= 0) DropTokens(fd.get(), {token_});
    }
    marked_.clear();
  } catch (...) {
    // Memory ran out: the marks stay, and cost a sweep once this process is gone.
  }
}

void Sweeper::Sweep(const std::string& directory, CaseIndex& index,
                    const std::pair<dev_t, ino_t>* known) {
  // Asked before a run's hidden files: a directory swept already costs one stat, or none
  // where the caller has just asked the path what it names.
  if (known != nullptr && swept_.count(*known) != 0) return;
  struct stat before;
  if (known == nullptr &&
      Uninterrupted([&] { return stat(PathOf(directory).c_str(), &before); }) == 0 &&
      swept_.count({before.st_dev, before.st_ino}) != 0)
    return;
  // With the flags opendir uses, since the directory is listed through it as well.
  OpenDescriptor fd(
      OpenFile(PathOf(directory).c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) return;
  if (!swept_.insert({info.st_dev, info.st_ino}).second) return;
  std::vector<std::string> gone;
  if (!MarksAskForSweep(fd.get(), gone)) return;
  std::optional<GoneRuns> found = ListGoneRuns(fd.get());
  if (!found) return;
  // The stat above came before the pass, so a change made during it shows at the next look.
  if (found->records.empty() && found->leftovers.empty()) {
    MarkSwept(fd.get(), gone);
    return index.Seed(directory, info, std::move(found->names));
  }
  const std::set<Owner> left = ClearGoneRuns(fd.get(), directory, *found);
  SyncDescriptor(fd.get());
  // What was left is said again by the next sweep, which its owner's token asks for.
  std::erase_if(gone, [&](const std::string& token) {
    std::optional<PrivateOwner> owner = OwnerOfToken(token);
    return !owner || left.count({owner->pid, owner->boot}) != 0;
  });
  if (!RemovalFailed() && left.empty()) MarkSwept(fd.get(), gone);
  index.Forget(directory);
}

}  // namespace halfcell::platform::files_internal
