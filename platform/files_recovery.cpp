#include "platform/files_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/files_notes.h"
#include "platform/files_record.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {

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

namespace {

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
  OpenDescriptor file(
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
  OpenDescriptor file(OpenAt(fd, record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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

}  // namespace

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

}  // namespace halfcell::platform::files_internal
