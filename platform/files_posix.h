// The file service on POSIX, shared by its two halves: files.cpp opens, reads and writes, looks
// names up and keeps the handles; files_outputs.cpp takes an output from its create to its
// commit, with the work files, the groups and the tidying up. Only files*.cpp include it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_case_index.h"
#include "platform/files_commit.h"
#include "platform/files_record.h"
#include "platform/files_sweep.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {

enum class Kind { kInput, kReplace, kInPlace, kScratch };

struct Descriptor {
  int fd;
  Kind kind;
  std::string temporary;                // kReplace: where the output is written until Close
  std::string name;                     // as the program gave it
  std::uint64_t digest = kDigestStart;  // kReplace: of what was written, for the commit
  bool unnamed = false;                 // kReplace: without a name until its commit
};

class PosixFiles : public FileService {
 public:
  FileHandle OpenInput(const std::string& name) override;
  FileHandle CreateOutput(const std::string& name) override;
  FileHandle CreateInPlace(const std::string& name) override;
  FileHandle CreateNewInPlace(const std::string& name) override;
  FileHandle CreateScratch(const std::string& near, std::string& scratch_name) override;
  std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) override;
  std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) override;
  void Close(FileHandle file) override;
  void Discard(FileHandle file) noexcept override;
  void Delete(const std::string& name) override;
  void DeleteScratch(const std::string& scratch_name) override;
  std::vector<DirectoryEntry> ListCurrentDirectory() override { return VisibleEntries(); }

  std::string CurrentDirectory() override;
  std::uint64_t FreeBytes() override;
  std::string Resolve(const std::string& name, const std::string& also) override;
  bool Exists(const std::string& name) override;
  void BeginGroup(OldFiles old_files) override;
  void CommitGroup() override;
  void TidyLater(bool on) noexcept override;
  ~PosixFiles() override { LeaveMarkers(); }

  void ForgetSweeps();
  // Only once nothing of this process's hidden files is left.
  void LeaveMarkers() noexcept;
  void KeepIndexes() { index_.KeepBetweenCommits(); }
  void ForgetIndexes() { index_.ForgetAll(); }

  void SweepDirectory(const std::string& near) noexcept override;
  void AbandonGroup() noexcept override;

 private:
  std::vector<std::string> Matches(const SplitName& parts, CaseIndex::Look look);
  void Sweep(const std::string& directory) { sweeper_.Sweep(directory, index_); }
  // Before an output's first hidden file or link: the sweep, once per group and directory.
  void SweepForOutput(const std::string& directory);

  // The name on disk that matches `name` without regard to case, if the exact one is missing:
  // one lstat when the exact spelling is there, which is the usual case.
  std::optional<std::string> Locate(const std::string& name);

  // The checks before an output is started: what already holds the name (in any case) must
  // be a file or a link that can be replaced, not a directory, a FIFO or a device.
  // `old`, when given, receives what holds the exact name (st_mode 0 when nothing does).
  SplitName OutputName(const std::string& name, struct stat* old = nullptr);

  // A private file beside `parts`; the index takes the directory's new stamp as ours. A failed
  // create changes nothing in the directory.
  int CreateBeside(const SplitName& parts, mode_t mode, std::string& path, const std::string& name);

  // A work file without a name stays open from its close to DeleteScratch, since closing its
  // last descriptor is what removes it.
  bool KeepUnnamed(const Descriptor& descriptor);

  // A descriptor that reads an unnamed work file or output from its start (they are opened
  // for reading too).
  static int ReadBack(int kept);

  // An output without a name where the file system can make one and link it later: its
  // private name is only what the commit's record calls it. -1 where it cannot.
  int CreateUnnamed(const SplitName& parts, std::string& path, const std::string& name);
  void RemoveTemporary(const Descriptor& descriptor) noexcept;

  // Handles are numbered afresh for every open and never reused, so a handle kept after its
  // close fails with "Bad file name or number" instead of reaching a later file.
  FileHandle Track(Descriptor descriptor);
  Descriptor& Find(FileHandle file);
  Descriptor Take(FileHandle file);

  std::map<FileHandle, Descriptor> descriptors_;
  FileHandle next_handle_ = 1;
  CaseIndex index_;
  Sweeper sweeper_;
  int group_depth_ = 0;
  OldFiles group_old_files_ = OldFiles::kReplaced;
  std::vector<Staged> staged_;
  // Names that commits made while tidying later leave to remove (TidyLater).
  bool tidy_later_ = false;
  std::vector<std::string> tidy_;
  // Work files without a name, by the name the program knows them by: the descriptor kept
  // since their close, or -1 while they are still written.
  std::map<std::string, int> unnamed_;
  // How many names of files without one this process has made (NumberedPrivateName).
  unsigned unnamed_names_ = 0;
  // The directory an output of the open group was swept for: its other outputs need no look.
  std::optional<std::string> group_swept_;
  // The directory whose names an output of the open group looked up afresh: the group's other
  // outputs there use that look, and the sweep what it found at the path.
  std::optional<std::string> group_looked_;
};

}  // namespace halfcell::platform::files_internal
