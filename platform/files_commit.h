// Putting outputs in place: the commit of one output or of a group, the record that lets a
// later run finish or undo a commit that was cut short, numbered backups, and the removal of
// a split's other spellings of a name. A failing commit leaves every old file
// as it was, removes the outputs and raises; the tidying after the last rename never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_case_index.h"
#include "platform/files_record.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {

// An output closed and waiting under its private name for the commit.
struct Staged {
  std::string temporary;
  std::string name;
  int fd;  // open until the commit syncs it; -1 when synced and closed already
  std::uint64_t digest = kDigestStart;  // of every byte written, for an exchanging commit
};

// Puts synced outputs in place as one. On a failure every file is as it was before and the
// outputs are gone.
// With `tidy_later`, the names to remove once the files are in place go there instead, and the
// directory is not synced for them.
void Commit(std::vector<Staged> staged, FileService::OldFiles old_files, CaseIndex& index,
            std::vector<std::string>* tidy_later = nullptr);

}  // namespace halfcell::platform::files_internal
