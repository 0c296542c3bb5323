// The names of each directory the file service has looked in, by their case-folded form, so
// that finding the names that differ from one only in case costs one look-up instead of a pass
// over the directory. Every name it gives is checked on disk before it is acted on, so a stale
// index can at worst miss a name; a look-up that must find a file makes a fresh pass before it
// gives up. Never fails but for memory.
//
// What it costs: the service's own changes keep it in step, and each of them stamps the
// directory once (one stat). A look-up for a file whose exact spelling is missing stats it
// once more and reads the directory again when someone else changed it. A look-up that starts
// an output does too, but reads it again at most once between two commits of ours, so that a
// directory that other programs keep changing (parallel conversions) costs one pass per
// commit, not one per look-up; the workers of one run, which never write one another's names
// at the same time, make no such pass at all (KeepBetweenCommits). A look-up that only follows
// up on an earlier one (the names to tidy away after a rename) takes the index as it is.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace halfcell::platform::files_internal {

class CaseIndex {
 public:
  enum class Look {
    kKept,    // the index as kept in step with our changes: no system call once it is built
    kFresh,   // read again when someone else changed the directory, as often as allowed
    kFind,    // read again whenever someone else changed it: the exact spelling is missing
    kRescan,  // read again whatever the stamp says: a look-up that found nothing
  };

  // The names in `directory` equal to `last` but for letter case, itself included if there.
  const std::vector<std::string>& Matches(const std::string& directory, const std::string& last,
                                          Look look);

  // Drops the index of `directory`, so that the next look-up reads the directory again.
  void Forget(const std::string& directory) { directories_.erase(directory); }
  void ForgetAll() { directories_.clear(); }
  // From now on a commit allows no pass of its own: someone who knows that the others' changes
  // never meet the names this process looks up keeps the index in step with its own alone.
  void KeepBetweenCommits() { keep_between_commits_ = true; }

  // After one of the service's own changes, with the names it added or removed: the
  // directory's new stamp is taken as ours.
  void Changed(const std::string& directory);
  void Added(const std::string& directory, const std::string& last);
  void Removed(const std::string& directory, const std::string& last);
  // Takes the names of a pass over `directory` made by someone who stamped it first (the
  // sweep), so that the index needs no pass of its own.
  void Seed(const std::string& directory, const struct stat& stamped,
            const std::vector<std::string>& names);
  // After a commit of ours: the next look-up that starts an output may read the directory
  // again if someone else changed it.
  void Committed(const std::string& directory);

 private:
  // What tells one state of a directory from another: any entry made or removed changes its
  // modification and change times, and another directory at the same path has another inode.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    bool SameDirectory(const Stamp& other) const {
      return device == other.device && inode == other.inode;
    }
    bool operator==(const Stamp& other) const;
  };
  struct Directory {
    Stamp stamp;
    bool may_reread = false;
    std::unordered_map<std::string, std::vector<std::string>> names;
  };

  static bool StampOf(const std::string& directory, Stamp& stamp);
  Directory* Build(const std::string& directory, const Stamp& stamp);
  static void Enter(Directory& index, std::string name);

  std::map<std::string, Directory> directories_;
  bool keep_between_commits_ = false;
};

}  // namespace halfcell::platform::files_internal
