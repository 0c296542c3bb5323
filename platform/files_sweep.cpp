#include "platform/files_sweep.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files_commit.h"
#include "platform/files_private.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {
namespace {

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

}  // namespace

void Sweeper::Sweep(const std::string& directory, CaseIndex& index) {
  struct stat info;
  if (stat(PathOf(directory).c_str(), &info) != 0) return;
  if (!swept_.insert({info.st_dev, info.st_ino}).second) return;
  DIR* dir = opendir(PathOf(directory).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> records, leftovers;
  CaseIndex::Listing names;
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
    (owner->kind == kRecordKind ? records : leftovers).push_back(entry->d_name);
  }
  closedir(dir);
  // The stat above came before the pass, so a change made during it shows at the next look.
  if (records.empty() && leftovers.empty()) return index.Seed(directory, info, std::move(names));
  for (const std::string& record : records) RecoverCommit(directory, record);
  for (const std::string& leftover : leftovers) {
    struct stat info;
    const std::string path = directory + leftover;
    if (lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) unlink(path.c_str());
  }
  SyncDirectory(directory);
  index.Forget(directory);
}

}  // namespace halfcell::platform::files_internal
