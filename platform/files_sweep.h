// The sweep of what runs that are gone left in a directory: their interrupted commits are
// completed or undone from the records, then their other hidden files are removed. A living
// owner's files are never touched. Each directory is swept once per run; a sweep that cannot
// read the directory does nothing and never fails.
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
  void Sweep(const std::string& directory, CaseIndex& index);
  // Makes every directory look unswept again.
  void Forget() { swept_.clear(); }

 private:
  // By the directory itself, not its name: "" is whatever the current directory is.
  std::set<std::pair<dev_t, ino_t>> swept_;
};

}  // namespace halfcell::platform::files_internal
