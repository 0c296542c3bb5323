/*
 * Keeps the names of each directory in a hash table keyed by their case-folded form, next to a
 * stamp of the directory's state. Matches weighs the stamp against the kind of look to choose
 * between the kept names and a new pass by Build. The service's own changes come in through Added
 * and Removed, while Changed takes the new stamp so that the next look does not mistake them for
 * someone else's. Seed puts in a listing made elsewhere, and Committed allows one more pass for
 * kFresh.
 */
#include "platform/files_case_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "ground/ascii.h"
#include "platform/files_system.h"
#include "platform/run_end.h"

namespace halfcell::platform::files_internal {

bool CaseIndex::Stamp::operator==(const Stamp& other) const {
  return SameDirectory(other) && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

bool CaseIndex::StampOf(const std::string& directory, Stamp& stamp) {
  struct stat info;
  int got;
  do {
    got = stat(PathOf(directory).c_str(), &info);
  } while (got != 0 && CallAgain(errno));
  if (got != 0) return false;
  stamp = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
  return true;
}

namespace {

// FNV-1a over the folded bytes: names that differ only in case have one key.
std::uint64_t KeyOf(std::string_view name) {
  std::uint64_t key = 14695981039346656037ull;
  for (char c : name) {
    // The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits of the
    // key.
    key ^= static_cast<unsigned char>(AsciiUpper(c));
    key *= 1099511628211ull;
  }
  return key;
}

// Different names can share a key, so Matching confirms each hit by its letters.
bool SameButCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

template <typename Visit>
void CaseIndex::Listing::Probe(std::uint64_t key, Visit visit) const {
  // With no slots the mask below would wrap around to the largest value and the first access would
  // fall outside the table.
  if (slots_.empty()) return;
  // The table has 64 slots or a doubling of that, so the mask stands in for a remainder: key 130
  // in 64 slots starts at 130 & 63 = 2 and goes on to 3, 4 and so forth, wrapping from 63 to 0.
  // Add keeps at least half the slots empty, which is what ends the loop.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = key & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0 || !visit(slot - 1)) return;
  }
}

void CaseIndex::Listing::Place(std::uint32_t index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = names_[index].key & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = index + 1;
}

void CaseIndex::Listing::Add(std::string_view name, bool listed) {
  if (name == "." || name == "..") return;
  // The offset is the buffer's size before the name is appended, so this entry has to be made
  // first. Nothing here looks for a duplicate; Added asks Has beforehand.
  names_.push_back({KeyOf(name), static_cast<std::uint32_t>(text_.size()),
                    static_cast<std::uint32_t>(name.size()), false, listed});
  text_.append(name);
  // At most half full, so that a probe ends soon; growing places every name anew.
  if (names_.size() * 2 > slots_.size()) {
    // The first name makes 64 slots; the 33rd, as 66 > 64, makes 128. Removed names count too,
    // since they stay in `names_`.
    slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
    for (std::uint32_t i = 0; i < names_.size(); ++i) Place(i);
  } else {
    Place(static_cast<std::uint32_t>(names_.size() - 1));
  }
}

void CaseIndex::Listing::Remove(std::string_view name) {
  const std::uint64_t key = KeyOf(name);
  Probe(key, [&](std::uint32_t index) {
    Name& entry = names_[index];
    // A removed name keeps its slot, so that the probes of the others still pass it.
    if (entry.key == key && !entry.removed && View(entry) == name) entry.removed = true;
    // The probe runs on to the empty slot, so every live entry with this exact spelling is marked.
    return true;
  });
}

bool CaseIndex::Listing::Has(std::string_view name) const {
  const std::uint64_t key = KeyOf(name);
  bool found = false;
  Probe(key, [&](std::uint32_t index) {
    const Name& entry = names_[index];
    // Spellings that differ in case share a key, so only the comparison of the text itself tells
    // "A.txt" from "a.txt".
    found = entry.key == key && !entry.removed && View(entry) == name;
    return !found;
  });
  return found;
}

bool CaseIndex::Listing::Listed(std::string_view name) const {
  const std::uint64_t key = KeyOf(name);
  bool listed = false;
  Probe(key, [&](std::uint32_t index) {
    const Name& entry = names_[index];
    // A listed name that is removed and then added again by our own change gets a new entry with
    // `listed` false, and counts as unlisted until the next pass.
    listed = entry.key == key && !entry.removed && entry.listed && View(entry) == name;
    return !listed;
  });
  return listed;
}

std::vector<std::string> CaseIndex::Listing::Matching(std::string_view name) const {
  const std::uint64_t key = KeyOf(name);
  std::vector<std::string> matching;
  Probe(key, [&](std::uint32_t index) {
    const Name& entry = names_[index];
    if (entry.key == key && !entry.removed && SameButCase(View(entry), name)) {
      matching.emplace_back(View(entry));
    }
    return true;
  });
  return matching;
}

std::vector<std::string> CaseIndex::Matches(const std::string& directory, const std::string& last,
                                            Look look) {
  auto found = directories_.find(directory);
  Directory* index = found == directories_.end() ? nullptr : &found->second;
  if (index == nullptr || look != Look::kKept) {
    Stamp now;
    if (!StampOf(directory, now)) {
      // A directory that cannot be stamped loses both its index and the last look, so JustLooked
      // cannot answer from an older one.
      last_look_.reset();
      directories_.erase(directory);
      return {};
    }
    // Set before any pass, and left alone by a kKept look that finds an index: JustLooked speaks
    // of the last stamping, not of the last call.
    last_look_.emplace(directory, now);
    const bool changed = index == nullptr || !(index->stamp == now);
    // A changed stamp is enough for kFind, while kFresh also needs `may_reread`. Without it,
    // kFresh answers from the old names and the old stamp stays, so the change still shows at the
    // next look.
    const bool reread = index == nullptr || look == Look::kRescan ||
                        !index->stamp.SameDirectory(now) ||
                        (changed && (look == Look::kFind || index->may_reread));
    if (reread) {
      // Only a pass made for an output spends what the last commit allowed.
      const bool may_reread = index != nullptr && index->may_reread && look != Look::kFresh;
      // Build replaces the whole entry, flag included, which is why `may_reread` is read before it
      // and put back after.
      index = Build(directory, now);
      if (index != nullptr) index->may_reread = may_reread;
    }
    if (index == nullptr) return {};
  }
  return index->names.Matching(last);
}

void CaseIndex::Changed(const std::string& directory) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  Stamp now;
  // If another directory now stands at the path, or none can be stamped, the kept names describe
  // something else and are dropped.
  if (StampOf(directory, now) && found->second.stamp.SameDirectory(now)) {
    found->second.stamp = now;
  } else {
    directories_.erase(found);
  }
}

void CaseIndex::Added(const std::string& directory, const std::string& last) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  // A second entry for the same spelling would make Matching return it twice; skipping it also
  // leaves the `listed` mark of a name that a pass found.
  if (!found->second.names.Has(last)) found->second.names.Add(last, false);
}

void CaseIndex::Removed(const std::string& directory, const std::string& last) {
  auto found = directories_.find(directory);
  if (found != directories_.end()) found->second.names.Remove(last);
}

void CaseIndex::Committed(const std::string& directory) {
  // With the flag left false, a kFresh look reads again only when there is no index or the path
  // leads to another directory.
  if (keep_between_commits_) return;
  auto found = directories_.find(directory);
  if (found != directories_.end()) found->second.may_reread = true;
}

bool CaseIndex::Listed(const std::string& directory, const std::string& last) const {
  auto found = directories_.find(directory);
  // A directory without an index gives false, the same answer as for a name no pass has seen.
  return found != directories_.end() && found->second.names.Listed(last);
}

void CaseIndex::Seed(const std::string& directory, const struct stat& stamped, Listing names) {
  Directory seeded;
  seeded.stamp = {stamped.st_dev, stamped.st_ino, stamped.st_mtim, stamped.st_ctim};
  seeded.names = std::move(names);
  // Replaces any earlier index of the directory, and its `may_reread` starts out false. `stamped`
  // has to date from before the names were read, for the same reason as in Build.
  directories_[directory] = std::move(seeded);
}

CaseIndex::Directory* CaseIndex::Build(const std::string& directory, const Stamp& stamp) {
  Directory built;
  // The stamp is taken before the pass, so that a change made during it shows next time.
  built.stamp = stamp;
  DIR* dir = OpenDirectory(PathOf(directory).c_str());
  if (dir == nullptr) {
    directories_.erase(directory);
    return nullptr;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and sets errno only for the error; a
    // value left from an earlier call could otherwise be taken for a reason to try again.
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr && CallAgain(errno)) continue;
    if (entry == nullptr) break;
    // Added with the default `listed` of true, which is what Listed later relies on.
    built.names.Add(entry->d_name);
  }
  closedir(dir);
  Directory& stored = directories_[directory];
  stored = std::move(built);
  // Points into the map, whose entries stay where they are when others are inserted; it holds
  // until this directory is erased.
  return &stored;
}

}  // namespace halfcell::platform::files_internal
