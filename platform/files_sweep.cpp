// The sweep trusts nothing that a file can claim. A hidden name is acted on only in the exact
// private form; the pid and boot it carries only say whether its owner may still be alive. A
// record names only private files of its own owner, and the name each new file goes to follows
// from its private name. Every file is looked at without following a link before it is
// touched, and is touched only as a regular file of this user; a record whose files are not as
// it says is left whole, with its owner's other files, and said on the standard error. All of
// it goes through one descriptor of the directory, so that a name never leads anywhere else.
#include "platform/files_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files_notes.h"
#include "platform/files_private.h"
#include "platform/files_record.h"
#include "platform/files_system.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Found {
  bool present = false;
  struct stat info {};
};

Found Look(int directory_fd, const std::string& last) {
  Found found;
  found.present = StatAt(directory_fd, last.c_str(), &found.info) == 0;
  return found;
}

// Why a file may not be touched; "" when it may. A second link is allowed only where the
// file is by its nature a second name of another (the old file's kept name).
std::string Refusal(const struct stat& info, bool single_link) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != geteuid()) return "owned by another user";
  if (single_link && info.st_nlink != 1) return "a file with more than one link";
  return "";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `found` is the new file an entry's commit put at its name: what it was when the
// record was written. A file system that stores times in two-second steps may round it.
bool IsNewFile(const Found& found, const CommitEntry& entry) {
  return found.present && Refusal(found.info, true).empty() &&
         static_cast<std::uint64_t>(found.info.st_size) == entry.size &&
         std::llabs(static_cast<long long>(found.info.st_mtim.tv_sec) - entry.modified) <= 2;
}

// Whether the file at `last` holds what an exchanged entry's new file held: its size and the
// digest of its bytes.
bool HoldsNewContent(int directory_fd, const Found& found, const CommitEntry& entry) {
  if (!found.present || !S_ISREG(found.info.st_mode) ||
      static_cast<std::uint64_t>(found.info.st_size) != entry.size)
    return false;
  Descriptor file(
      OpenAt(directory_fd, entry.last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !SameFile(info, found.info)) return false;
  std::uint64_t digest = kDigestStart;
  std::vector<unsigned char> buffer(65536);
  for (;;) {
    const ssize_t n = read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    digest = Digest(digest, buffer.data(), static_cast<std::size_t>(n));
  }
  return ContentDigest(digest) == entry.content;
}

struct Action {
  std::string from;
  std::string to;  // "" to remove `from`
};

// What a record's entry finds on the disk.
struct Facts {
  Found temporary, output, kept;
  bool in_place = false;  // the new file is at its name
};

// The facts of one entry; nullopt, with why, when its files are not as the record says. An
// exchanged entry's private name holds the old file once exchanged, and goes only after every
// exchange; a linked entry's new file had no name until it was linked at its own, which is
// told by its bytes.
std::optional<Facts> FactsOf(int fd, const CommitEntry& entry, std::string& why) {
  Facts f{Look(fd, entry.temporary), Look(fd, entry.last), {}};
  if (!entry.kept.empty()) f.kept = Look(fd, entry.kept);
  const bool exchanging = !entry.content.empty() && !entry.linked;
  if (exchanging) {
    f.in_place = HoldsNewContent(fd, f.output, entry);
    if (!f.in_place && !f.temporary.present) {
      why = entry.last + " is not the file the commit put there";
      return std::nullopt;
    }
  } else if (entry.linked) {
    f.in_place = !f.temporary.present && HoldsNewContent(fd, f.output, entry);
  } else {
    f.in_place = !f.temporary.present;
  }
  if (std::string refusal = Refusal(f.temporary.info, !(exchanging && f.in_place));
      f.temporary.present && !refusal.empty()) {
    why = entry.temporary + " is " + refusal;
    return std::nullopt;
  }
  if (std::string refusal = Refusal(f.kept.info, false); f.kept.present && !refusal.empty()) {
    why = entry.kept + " is " + refusal;
    return std::nullopt;
  }
  return f;
}

// The old file back at the name of a renamed entry that a commit being undone left with its
// second name `kept` alone: only a file of one link is moved.
bool Restore(const CommitEntry& entry, const Facts& f, std::vector<Action>& actions,
             std::string& why) {
  if (f.kept.info.st_nlink != 1) {
    why = entry.kept + " is a file with more than one link";
    return false;
  }
  actions.push_back({entry.kept, entry.last});
  return true;
}

// What undoes a renamed entry (the old file kept by a second name, or nothing was there).
bool UndoRenamed(const CommitEntry& entry, const Facts& f, std::vector<Action>& actions,
                 std::string& why) {
  const bool private_kept = !entry.kept.empty() && entry.kept[0] == '.';
  if (f.temporary.present) {
    // Not renamed: the old file is at its name, or was moved to its second name.
    actions.push_back({entry.temporary, ""});
    if (!f.kept.present) return true;
    if (!f.output.present) return Restore(entry, f, actions, why);
    if (!SameFile(f.kept.info, f.output.info)) {
      why = entry.kept + " is not the file at " + entry.last;
      return false;
    }
    // A numbered backup made of the old file stays: the name is the user's, the content is
    // the file's own, and the next commit makes no second backup of it.
    if (private_kept) actions.push_back({entry.kept, ""});
    return true;
  }
  if (!IsNewFile(f.output, entry)) {
    why = entry.last + " is not the file the commit put there";
    return false;
  }
  if (f.kept.present) return Restore(entry, f, actions, why);
  if (entry.kept.empty()) {
    actions.push_back({entry.last, ""});
    return true;
  }
  why = "the earlier " + entry.last + " is not at " + entry.kept;
  return false;
}

// What completes (`complete`) or undoes one entry.
bool EntryActions(const CommitEntry& entry, const Facts& f, bool complete,
                  std::vector<Action>& actions, std::string& why) {
  if (entry.linked) {
    if (f.temporary.present) actions.push_back({entry.temporary, ""});
    if (!complete && f.in_place) actions.push_back({entry.last, ""});
    return true;
  }
  if (!entry.content.empty()) {
    // Complete: the old file under the private name goes. Undone: it goes back to its name
    // over the new one; or, not exchanged, the new file goes.
    if (f.in_place && !complete && !f.temporary.present) {
      why = "the earlier " + entry.last + " is not at " + entry.temporary;
      return false;
    }
    if (f.temporary.present) {
      actions.push_back({entry.temporary, f.in_place && !complete ? entry.last : ""});
    }
    return true;
  }
  if (!complete) return UndoRenamed(entry, f, actions, why);
  if (!entry.kept.empty() && entry.kept[0] == '.' && f.kept.present)
    actions.push_back({entry.kept, ""});
  return true;
}

// What completes the record's commit when every new file is in place or undoes it otherwise;
// nullopt, with why, when the files are not as the record says.
std::optional<std::vector<Action>> Plan(int fd, const std::vector<CommitEntry>& entries,
                                        std::string& why) {
  std::vector<Facts> facts;
  bool complete = true;
  for (const CommitEntry& entry : entries) {
    std::optional<Facts> f = FactsOf(fd, entry, why);
    if (!f) return std::nullopt;
    complete = complete && f->in_place;
    facts.push_back(*f);
  }
  std::vector<Action> actions;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!EntryActions(entries[i], facts[i], complete, actions, why)) return std::nullopt;
  }
  return actions;
}

std::optional<std::string> ReadRecord(int fd, const std::string& record, const Found& found) {
  Descriptor file(OpenAt(fd, record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !SameFile(info, found.info) ||
      info.st_size > static_cast<off_t>(kLongestRecord))
    return std::nullopt;
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// A commit whose owner is gone, from its record. Whether the owner's other hidden files may go:
// not when the record is left.
bool RecoverCommit(int fd, const std::string& directory, const std::string& record) {
  const Found found = Look(fd, record);
  if (!found.present) return true;
  if (std::string refusal = Refusal(found.info, true); !refusal.empty()) {
    SayAboutFile(directory + record, "left as it is: " + refusal);
    return false;
  }
  std::optional<std::string> text = ReadRecord(fd, record, found);
  if (!text) {
    SayAboutFile(directory + record, "left as it is: not a commit record that can be read");
    return false;
  }
  const ParsedRecord parsed = ParseRecord(*text, record);
  if (parsed.state == ParsedRecord::State::kForeign) {
    SayAboutFile(directory + record,
                 "left as it is: a commit record that names files no commit of its owner makes");
    return false;
  }
  // A torn record was being written when its run ended, before any rename: every file is still
  // at its own name, and what the commit made is only its owner's leftovers.
  if (parsed.state == ParsedRecord::State::kWhole) {
    std::string why;
    std::optional<std::vector<Action>> actions = Plan(fd, parsed.entries, why);
    if (!actions) {
      SayAboutFile(directory + record, "left as it is: " + why);
      return false;
    }
    bool done = true;
    for (const Action& action : *actions) {
      if (action.to.empty()) {
        RemoveLeftoverAt(fd, directory, action.from);
      } else if (RenameAt(fd, action.from.c_str(), action.to.c_str()) != 0) {
        SayAboutFile(directory + action.from, "cannot put it back as " + action.to +
                                                  "; the next run in this directory tries again");
        done = false;
      }
    }
    if (!done) return false;
  }
  RemoveLeftoverAt(fd, directory, record);
  return true;
}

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

}  // namespace

void Sweeper::Mark(const std::string& directory) noexcept {
  try {
    if (marked_by_ != OwnPid()) {
      marked_.clear();
      marked_by_ = OwnPid();
      token_ = OwnToken();
    }
    if (marked_.count(directory) != 0) return;
    Descriptor fd(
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
      Descriptor fd(
          OpenFile(PathOf(directory).c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
      // Unsynced: a mark that comes back after a power cut only costs a sweep.
      if (fd.get() >= 0) DropTokens(fd.get(), {token_});
    }
    marked_.clear();
  } catch (...) {
    // Memory ran out: the marks stay, and cost a sweep once this process is gone.
  }
}

void Sweeper::Sweep(const std::string& directory, CaseIndex& index) {
  // Asked before every hidden file a run makes: a directory swept already costs one stat.
  struct stat before;
  if (Uninterrupted([&] { return stat(PathOf(directory).c_str(), &before); }) == 0 &&
      swept_.count({before.st_dev, before.st_ino}) != 0)
    return;
  // With the flags opendir uses, since the directory is listed through it as well.
  Descriptor fd(
      OpenFile(PathOf(directory).c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) return;
  if (!swept_.insert({info.st_dev, info.st_ino}).second) return;
  std::vector<std::string> gone;
  if (!MarksAskForSweep(fd.get(), gone)) return;
  const int list_fd = OpenAt(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (dir == nullptr) {
    if (list_fd >= 0) close(list_fd);
    return;
  }
  struct Hidden {
    std::string last;
    PrivateOwner owner;
  };
  std::vector<Hidden> records, leftovers;
  CaseIndex::Listing names;
  try {
    while (dirent* entry = readdir(dir)) {
      // Only a hidden name can be a leftover: the others, nearly all, cost no string.
      if (entry->d_name[0] != '.') {
        names.Add(entry->d_name);
        continue;
      }
      std::optional<PrivateOwner> owner = OwnerOf(entry->d_name);
      if (!owner || !OwnerGone(*owner)) {
        names.Add(entry->d_name);
        continue;
      }
      (owner->kind == kRecordKind ? records : leftovers).push_back({entry->d_name, *owner});
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  // The stat above came before the pass, so a change made during it shows at the next look.
  if (records.empty() && leftovers.empty()) {
    MarkSwept(fd.get(), gone);
    return index.Seed(directory, info, std::move(names));
  }
  std::set<std::pair<pid_t, std::string>> left_owners;
  for (const Hidden& record : records) {
    if (!RecoverCommit(fd.get(), directory, record.last))
      left_owners.insert({record.owner.pid, record.owner.boot});
  }
  for (const Hidden& leftover : leftovers) {
    // A file a left record may need stays with it.
    if (left_owners.count({leftover.owner.pid, leftover.owner.boot}) != 0) continue;
    const Found found = Look(fd.get(), leftover.last);
    if (!found.present) continue;
    const std::string refusal = Refusal(found.info, leftover.owner.kind != kKeptKind);
    if (!refusal.empty()) {
      SayAboutFile(directory + leftover.last, "left as it is: " + refusal);
      left_owners.insert({leftover.owner.pid, leftover.owner.boot});
      continue;
    }
    RemoveLeftoverAt(fd.get(), directory, leftover.last);
  }
  SyncDescriptor(fd.get());
  // What was left is said again by the next sweep, which its owner's token asks for.
  std::erase_if(gone, [&](const std::string& token) {
    std::optional<PrivateOwner> owner = OwnerOfToken(token);
    return !owner || left_owners.count({owner->pid, owner->boot}) != 0;
  });
  if (!RemovalFailed() && left_owners.empty()) MarkSwept(fd.get(), gone);
  index.Forget(directory);
}

}  // namespace halfcell::platform::files_internal
