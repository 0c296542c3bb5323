#include "platform/files_case_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <utility>

#include "ground/ascii.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {

bool CaseIndex::Stamp::operator==(const Stamp& other) const {
  return SameDirectory(other) && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

bool CaseIndex::StampOf(const std::string& directory, Stamp& stamp) {
  struct stat info;
  if (stat(PathOf(directory).c_str(), &info) != 0) return false;
  stamp = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
  return true;
}

const std::vector<std::string>& CaseIndex::Matches(const std::string& directory,
                                                   const std::string& last, Look look) {
  static const std::vector<std::string> none;
  auto found = directories_.find(directory);
  Directory* index = found == directories_.end() ? nullptr : &found->second;
  if (index == nullptr || look != Look::kKept) {
    Stamp now;
    if (!StampOf(directory, now)) {
      directories_.erase(directory);
      return none;
    }
    const bool changed = index == nullptr || !(index->stamp == now);
    const bool reread = index == nullptr || look == Look::kRescan ||
                        !index->stamp.SameDirectory(now) ||
                        (changed && (look == Look::kFind || index->may_reread));
    if (reread) {
      // Only a pass made for an output spends what the last commit allowed.
      const bool may_reread = index != nullptr && index->may_reread && look != Look::kFresh;
      index = Build(directory, now);
      if (index != nullptr) index->may_reread = may_reread;
    }
    if (index == nullptr) return none;
  }
  auto names = index->names.find(AsciiUpper(last));
  return names == index->names.end() ? none : names->second;
}

void CaseIndex::Changed(const std::string& directory) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  Stamp now;
  if (StampOf(directory, now) && found->second.stamp.SameDirectory(now)) {
    found->second.stamp = now;
  } else {
    directories_.erase(found);
  }
}

void CaseIndex::Added(const std::string& directory, const std::string& last) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  std::vector<std::string>& names = found->second.names[AsciiUpper(last)];
  for (const std::string& name : names) {
    if (name == last) return;
  }
  names.push_back(last);
}

void CaseIndex::Removed(const std::string& directory, const std::string& last) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  auto entry = found->second.names.find(AsciiUpper(last));
  if (entry == found->second.names.end()) return;
  std::erase(entry->second, last);
  if (entry->second.empty()) found->second.names.erase(entry);
}

void CaseIndex::Committed(const std::string& directory) {
  if (keep_between_commits_) return;
  auto found = directories_.find(directory);
  if (found != directories_.end()) found->second.may_reread = true;
}

void CaseIndex::Enter(Directory& index, std::string name) {
  if (name == "." || name == "..") return;
  index.names[AsciiUpper(name)].push_back(std::move(name));
}

void CaseIndex::Seed(const std::string& directory, const struct stat& stamped,
                     const std::vector<std::string>& names) {
  Directory seeded;
  seeded.stamp = {stamped.st_dev, stamped.st_ino, stamped.st_mtim, stamped.st_ctim};
  for (const std::string& name : names) Enter(seeded, name);
  directories_[directory] = std::move(seeded);
}

CaseIndex::Directory* CaseIndex::Build(const std::string& directory, const Stamp& stamp) {
  Directory built;
  // The stamp is taken before the pass, so that a change made during it shows next time.
  built.stamp = stamp;
  DIR* dir = opendir(PathOf(directory).c_str());
  if (dir == nullptr) {
    directories_.erase(directory);
    return nullptr;
  }
  while (dirent* entry = readdir(dir)) Enter(built, entry->d_name);
  closedir(dir);
  Directory& stored = directories_[directory];
  stored = std::move(built);
  return &stored;
}

}  // namespace halfcell::platform::files_internal
