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

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

  // The names of one directory, by their case-folded form. A directory of 10,000 files is
  // read on every run that writes into it, so a name costs a few bytes of one buffer and a slot
  // of one table, not allocations of its own.
  class Listing {
   public:
    // `listed`: the name came from a pass over the directory, not from one of our changes.
    void Add(std::string_view name, bool listed = true);
    void Remove(std::string_view name);
    bool Has(std::string_view name) const;
    bool Listed(std::string_view name) const;
    std::vector<std::string> Matching(std::string_view name) const;

   private:
    struct Name {
      std::uint64_t key;
      std::uint32_t offset;
      std::uint32_t length;
      bool removed;
      bool listed;
    };
    std::string_view View(const Name& name) const {
      return {text_.data() + name.offset, name.length};
    }
    void Place(std::uint32_t index);
    // The names in the slots of `key`, in probe order until an empty slot; `visit` takes a
    // name's index and returns false to stop.
    template <typename Visit>
    void Probe(std::uint64_t key, Visit visit) const;

    std::string text_;                  // every name, one after another
    std::vector<Name> names_;           // in the order they came
    std::vector<std::uint32_t> slots_;  // open addressing by key: index into names_ + 1, or 0
  };

  // The names in `directory` equal to `last` but for letter case, itself included if there.
  std::vector<std::string> Matches(const std::string& directory, const std::string& last,
                                   Look look);

  // Which directory the last look-up that asked the directory for its stamp found at
  // `directory`'s path: true with its device and inode if that look was of `directory`.
  bool JustLooked(const std::string& directory, dev_t& device, ino_t& inode) const {
    if (!last_look_ || last_look_->first != directory) return false;
    device = last_look_->second.device;
    inode = last_look_->second.inode;
    return true;
  }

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
  void Seed(const std::string& directory, const struct stat& stamped, Listing names);
  // After a commit of ours: the next look-up that starts an output may read the directory
  // again if someone else changed it.
  void Committed(const std::string& directory);

  // Whether the last pass over `directory` listed `last` as an entry of its own: on a file
  // system that ignores case, two spellings of one file are one entry, so only a pass tells
  // two files from one. A name our own changes added is not counted.
  bool Listed(const std::string& directory, const std::string& last) const;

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
    Listing names;
  };

  static bool StampOf(const std::string& directory, Stamp& stamp);
  Directory* Build(const std::string& directory, const Stamp& stamp);

  std::map<std::string, Directory> directories_;
  bool keep_between_commits_ = false;
  std::optional<std::pair<std::string, Stamp>> last_look_;
};

}  // namespace halfcell::platform::files_internal
