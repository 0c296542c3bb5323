// The sweep of what runs that are gone left in a directory: their interrupted commits are
// completed or undone from the records, then their other hidden files are removed. A living
// owner's files are never touched. Each directory is swept once per run; a sweep that cannot
// read the directory does nothing and never fails.
//
// A directory is listed only when a run there may have left something. Each run marks the
// directory with an attribute of its own ("user.halfcell.run.<pid>_<boot>") and syncs it
// before it creates its first hidden file there, and removes it once none of its hidden files
// is left; a sweep that left nothing of the runs that are gone removes their marks and notes
// "user.halfcell.swept". A directory noted so whose marks name only living runs is not listed:
// what a living run leaves is its own. One without the note (copied without its attributes,
// or written by a program that kept no marks) is listed once; where a file system takes no
// attributes (FAT), or a mark cannot be made, every sweep lists, as it did before marks. The
// marks are attributes, not files: they cost no directory operation, no listing shows them,
// and runs never change one another's.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "platform/files_case_index.h"

namespace halfcell::platform::files_internal {

class Sweeper {
 public:
  // Sweeps `directory` unless it was swept already in this run. The pass over it is the
  // index's too; when something was removed the index forgets it instead.
  // `known`, when given, is what the path names now, as a look made just before found it.
  void Sweep(const std::string& directory, CaseIndex& index,
             const std::pair<dev_t, ino_t>* known = nullptr);
  // Before this process's first hidden file in `directory`: its mark is there and on the
  // device. Never fails: where the mark cannot be made, every later sweep lists.
  void Mark(const std::string& directory) noexcept;
  // None of this process's hidden files is left: its marks go, unless a removal failed (then
  // a later sweep finds their owner gone).
  void Unmark() noexcept;
  // Makes every directory look unswept again.
  void Forget() { swept_.clear(); }

 private:
  // By the directory itself, not its name: "" is whatever the current directory is.
  std::set<std::pair<dev_t, ino_t>> swept_;
  // The directories that carry the mark of `marked_by_` (a fork starts afresh).
  std::set<std::string> marked_;
  pid_t marked_by_ = 0;
  // Kept, so that the end of the process needs nothing that may be destroyed already.
  std::string token_;
};

}  // namespace halfcell::platform::files_internal
