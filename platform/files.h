// The file service: open, create, read, write, close and delete files by name, and list the
// current directory. Every failure raises its ErrorNumber (ENOENT 53, or 76 when a directory
// of the path is missing; ENOSPC and EDQUOT 61; EIO 57; EROFS 70; EACCES 75; EMFILE and ENFILE
// 67; ENAMETOOLONG 64). Only regular files are opened (anything else 75), and a handle used
// after its close fails 52 without reaching a later file.
//
// Nothing that was there is destroyed by a file half written. An output is written under a
// private hidden name beside its own (".name.~w<pid>_<boot>_XXXXXX", created exclusively and
// never through a link) and renamed over the old file by Close, so a reader sees the old file or
// the whole new one; Discard, or a failing Close, removes the private file and leaves the old one
// as it was. An output whose name is free is written without any name (O_TMPFILE) where the file
// system allows, and linked at its name instead of renamed; the work file of CreateScratch never
// gets a name. A link at an output name is replaced, never written through.
//
// Nothing is put in place before it is on the device: an output is synced before its rename
// and the directory after it, so a power cut leaves the old file or the whole new one. Outputs
// closed inside an OutputGroup are kept under their private names until the group commits,
// which syncs them together and puts them all in place as one: a hidden record written before the
// renames lets a later run in that directory complete or undo a commit that a kill or a power cut
// interrupted, and a failing rename puts back what the earlier ones replaced.
//
// The service's hidden files carry their owner (process id and boot), and the first change the
// service makes in a directory removes the ones whose owner is gone, after finishing their
// interrupted commits; a living owner's files are never touched. The directory is listed for
// that only when its marks name a run that is gone (files_sweep.h).
//
// Names are matched without regard to letter case: an existing file is opened or deleted
// whatever the case of its name on disk (the exact spelling when it exists, otherwise the one
// name that differs only in case; two such names and no exact one is 53). An output is put in
// place under its exact name and leaves the other spellings alone (on a case-sensitive disk
// they are other surveys' files), except in a group with numbered backups (a split): there an
// earlier file under another spelling becomes a backup of the new name where it differs, and
// goes once the new file is there, but only where the directory holds both spellings as
// entries of their own (a file system that ignores case holds one entry under either). A name whose
// exact spelling is there costs one lstat; the case-blind lookup costs O(1) per file: an index of
// each directory is built on first use and kept in step with the service's own changes. When the
// directory's times show that something else changed it, a look-up for a missing name reads it
// again, and one that starts an output does so at most once between two commits of ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halfcell::platform {

using FileHandle = int;

struct DirectoryEntry {
  std::string name;
  bool directory;
};

class FileService {
 public:
  virtual ~FileService() = default;
  virtual FileHandle OpenInput(const std::string& name) = 0;
  // An output that replaces the file of that name at Close.
  virtual FileHandle CreateOutput(const std::string& name) = 0;
  // An output that is at its name from the start, so that what was written can be seen even
  // if the run ends half-way (the capture file); Close syncs it. It never replaces anything: a
  // name that is taken in any case, a link included, raises 75.
  virtual FileHandle CreateInPlace(const std::string& name) = 0;
  // CreateInPlace for a name that another program may take at the same moment: a name that is
  // taken gives kNameTaken and creates nothing, so the caller can try another.
  static constexpr FileHandle kNameTaken = -1;
  virtual FileHandle CreateNewInPlace(const std::string& name) = 0;
  // A new file of the program's own in the directory of `near` (the grid work file), under a
  // private hidden name that cannot meet any existing file; `scratch_name` receives it. Close
  // leaves it there for reading back; only DeleteScratch removes it.
  virtual FileHandle CreateScratch(const std::string& near, std::string& scratch_name) = 0;
  // Reads up to n bytes; 0 only at the physical end of the file.
  virtual std::size_t Read(FileHandle file, std::uint8_t* buffer, std::size_t n) = 0;
  // Stores up to n bytes and returns how many were stored. A failure before anything is
  // stored raises; a failure after some bytes returns the short count, and the next call
  // meets the failure.
  virtual std::size_t Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) = 0;
  // Closes, and puts an output of CreateOutput in place. When that fails, the output is
  // removed and the old file stays; the handle is closed either way.
  virtual void Close(FileHandle file) = 0;
  // Closes without putting anything in place: an output of CreateOutput is removed, leaving
  // the old file whole; any other file stays as far as it got. Never fails.
  virtual void Discard(FileHandle file) noexcept = 0;
  virtual void Delete(const std::string& name) = 0;
  // Removes a file of CreateScratch by its exact name.
  virtual void DeleteScratch(const std::string& scratch_name) = 0;
  // Entries of the current directory in the directory's own order; hidden files left out.
  virtual std::vector<DirectoryEntry> ListCurrentDirectory() = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual std::uint64_t FreeBytes() = 0;
  // The name on disk that `name` (or `also`, a second spelling the program builds, when given)
  // reaches: the exact spelling when it exists, otherwise the one case-blind match. None, or
  // two case-blind matches and no exact one, raises 53.
  virtual std::string Resolve(const std::string& name, const std::string& also = "") = 0;
  // Whether a file of that name, in any case (a link included), is there.
  virtual bool Exists(const std::string& name) = 0;

  // Completes or undoes the interrupted commits of runs that are gone in the directory of
  // `near` and removes their hidden files (done anyway before the first change made there);
  // for a program that takes the directory's lock, so that even a run that writes nothing
  // tidies up. Never fails.
  virtual void SweepDirectory(const std::string& near) noexcept = 0;

  // What a group's commit keeps of a file it replaces whose content differs from the new one.
  enum class OldFiles { kReplaced, kNumberedBackup };
  // Groups nest; only the outermost commit puts the outputs in place (see OutputGroup).
  // Pure, so that no service that wraps another can drop a group by leaving one out.
  virtual void BeginGroup(OldFiles old_files) = 0;
  virtual void CommitGroup() = 0;
  virtual void AbandonGroup() noexcept = 0;

  // While on, what a commit leaves to tidy up once its files are in place (its record, the
  // second names of the files it replaced) waits, and turning it off removes it all and syncs
  // each directory once: a run of many commits into one directory pays that sync once, not
  // per commit. A power cut meanwhile loses nothing (the next run's sweep finds those commits
  // complete). See TidyingLater. Services with nothing to tidy ignore it.
  virtual void TidyLater(bool on) noexcept { (void)on; }
};

// Outputs that are put in place together or not at all: every output closed while the group
// lives is synced and kept back, and Commit puts them all in place (files of the same name, in
// any case, it replaces become numbered backups "name.~N~" with kNumberedBackup, where their
// content differs). An ending signal noted before the first rename abandons the group (the old
// files stay) and throws EndingSignal; after it, the group is completed. A group left without
// Commit, or whose Commit fails, leaves every old file whole.
class OutputGroup;

// The file service in use: the real one unless a test installed another (nullptr restores it).
FileService& Files();
// The same service for a program whose names are the disk's own bytes (the report tool takes
// them from its command line): no name crosses the code page at its edge.
FileService& DiskNamedFiles();
void UseFiles(FileService* files);
// The real service sweeps each directory once per run; forgetting which it swept is part of
// the run's one reset (ResetRunState in reception/run_state.h), so a fresh run looks again.
void ForgetSweeps();
// This process writes nothing more (a worker about to end): the marks that say it may have
// left hidden files in a directory go. A process that returns from main does this
// on its way out; one that is killed leaves its mark for the next run's sweep.
void LeaveMarkers();
// For a worker of a pool whose members never write one another's names at the same time
// (halfcell convert -j): the others' changes would make every commit's next output read its
// directory again, one pass per survey, so the real service's case indexes follow this
// process's own changes alone from now on. The pool calls ForgetCaseIndexes before a look-up
// for names another member wrote, so that the next one reads the directory afresh.
void KeepCaseIndexes();
void ForgetCaseIndexes();

// Commits made while it lives leave their tidying up until it ends, however it ends.
class TidyingLater {
 public:
  TidyingLater() { Files().TidyLater(true); }
  ~TidyingLater() { Files().TidyLater(false); }
  TidyingLater(const TidyingLater&) = delete;
  TidyingLater& operator=(const TidyingLater&) = delete;
};

class OutputGroup {
 public:
  explicit OutputGroup(FileService::OldFiles old_files = FileService::OldFiles::kReplaced) {
    Files().BeginGroup(old_files);
  }
  ~OutputGroup() {
    if (open_) Files().AbandonGroup();
  }
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;
  void Commit() {
    open_ = false;
    Files().CommitGroup();
  }

 private:
  bool open_ = true;
};

}  // namespace halfcell::platform
