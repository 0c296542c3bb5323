// One writer per directory: an advisory lock on the directory itself, held while a program
// writes survey or grid files there and puts them in place, so that two programs (halfcell's
// split and option 2, the report tool converting a survey) never interleave their files. A
// split, which writes survey files, holds it alone; conversions of surveys already on disk
// (option 2, halfcell convert and its workers, the report tool) share it with one another,
// since each only reads its survey and puts its grid and XYZ files in place as one, but never
// with a split. A program that has to wait does so; the lock goes with the descriptor, so a
// program that dies, even by SIGKILL, releases it. A directory that cannot be opened, or a file
// system without such locks (some network mounts), is not locked; nothing here fails.
//
// Whoever left work half done in a directory whose lock one takes has gone (or would hold the
// lock), so LockAndRecover finishes that work, as the file service does anyway before the first
// change a run makes there: even a run that writes nothing then tidies up.
#pragma once

#include <functional>
#include <string>

namespace halfcell::platform {

class DirectoryLock {
 public:
  // Locks the directory that holds `near` (a file name, "" or a name without a directory for
  // the current one). When another program holds it, `waiting` is called once before the wait,
  // so that a screen can say why nothing happens. The wait ends early for an ending signal
  // (EndingSignal is thrown).
  enum class Use { kSplit, kConversion };
  DirectoryLock(const std::string& near, Use use, const std::function<void()>& waiting = {});
  // The lock, and then the interrupted commits of runs that are gone completed or undone and
  // their hidden files removed (FileService::SweepDirectory).
  static DirectoryLock LockAndRecover(const std::string& near, Use use,
                                      const std::function<void()>& waiting = {});
  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  // The errno of a directory that could not be opened (so is not locked), else 0; for a
  // program that counts that as a failure of the file it was about to write.
  int open_error() const { return open_error_; }

 private:
  int fd_ = -1;
  int open_error_ = 0;
  bool held_ = false;
};

}  // namespace halfcell::platform
