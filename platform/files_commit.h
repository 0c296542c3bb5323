// Putting outputs in place: the commit of one output or of a group, the record that lets a
// later run finish or undo a commit that was cut short, numbered backups, and the removal of
// a split's other spellings of a name. A failing commit leaves every old file
// as it was, removes the outputs and raises; the tidying after the last rename never fails.
//
// A commit is a sequence of steps, each undoing all that came before it when it fails: Stage
// (what each output finds at its name, and second names for the old files it keeps), Record
// (the record of the commit, where a cut could leave it half done), Sync (the outputs, the
// record and then the directory on the device), PutInPlace (the exchanges, renames and links,
// and the directory synced again) and Tidy (what the commit leaves to remove). Undo puts back
// whatever the steps so far changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_case_index.h"
#include "platform/files_record.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {

// An output closed and waiting for the commit: under its private name, or, unnamed, as an open
// file of no name (O_TMPFILE) that the commit links at its own name.
struct Staged {
  std::string temporary;  // its private name (an unnamed output's, should it need one)
  std::string name;
  // Open until the commit syncs it (an unnamed output until it is in place); -1 when closed.
  int fd;
  std::uint64_t digest = kDigestStart;  // of every byte written, for an exchanging commit
  bool unnamed = false;
  // A path that reads it.
  std::string Readable() const { return unnamed ? UnnamedPath(fd) : temporary; }
};

// One output's part in a commit.
struct CommitStep {
  enum class Keep {
    kNothing,   // nothing at the name, or a file that only a lone rename replaces
    kExchange,  // the old file goes to the private name by the rename itself
    kLink,      // the old file got its second name (entry.kept) by a link before the renames
    kMove,      // no links here: the old file itself goes to entry.kept at its turn
  };
  CommitEntry entry;
  Keep keep = Keep::kNothing;
  bool kept_made = false;                    // the old file is at entry.kept
  bool in_place = false;                     // renamed, exchanged or linked at its name
  bool named = false;                        // an unnamed output linked at its private name
  std::vector<std::string> variant_backups;  // of old files under another spelling
  std::vector<std::string> variants;         // those files, to go once the new one is there
};

class GroupCommit {
 public:
  // Outputs of one directory.
  GroupCommit(std::vector<Staged> staged, FileService::OldFiles old_files, CaseIndex& index);
  ~GroupCommit();
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  void Stage();
  void Record();
  void Sync();
  // False when the file system refused the first exchange: nothing has changed, the record is
  // gone, and Restart gives the outputs for a commit that keeps old files by links.
  bool PutInPlace();
  // Removes what is left to tidy now that every file is in place and on the device (or adds
  // it to `later`); the index learns the new names.
  void Tidy(std::vector<std::string>* later);
  void Undo() noexcept;
  std::vector<Staged> Restart();

  const std::vector<CommitStep>& steps() const { return steps_; }
  const std::string& record() const { return record_; }
  bool lone() const { return lone_; }

 private:
  [[noreturn]] void Fail(int error, const std::string& name);
  // An ending signal before the first rename abandons the commit.
  void StopIfSignalled();
  void StageOne(const Staged& each, CommitStep& step);
  void KeepVariants(const Staged& each, const struct stat* old, CommitStep& step);
  // False for a first exchange that the file system refuses.
  bool PutOne(std::size_t i, bool first);
  void UndoOne(const CommitStep& step) noexcept;
  void CloseAll() noexcept;

  std::vector<Staged> staged_;
  FileService::OldFiles old_files_;
  CaseIndex& index_;
  std::string directory_;
  // Alone and with nothing to keep, a rename is all-or-nothing by itself: no record.
  bool lone_;
  std::vector<CommitStep> steps_;
  std::string record_;
  int record_fd_ = -1;
  int directory_fd_ = -1;
};

// Puts synced outputs in place as one. On a failure every file is as it was before and the
// outputs are gone.
// With `tidy_later`, the names to remove once the files are in place go there instead, and the
// directory is not synced for them.
void Commit(std::vector<Staged> staged, FileService::OldFiles old_files, CaseIndex& index,
            std::vector<std::string>* tidy_later = nullptr);

}  // namespace halfcell::platform::files_internal
