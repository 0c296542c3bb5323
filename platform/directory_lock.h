// One writer per directory: an advisory lock on the directory itself, held while a program
// writes survey or grid files there and puts them in place, so that two programs (halfcell's
// split and option 2, the report tool converting a survey) never interleave their files. A
// second program waits for the first; the lock goes with the descriptor, so a program that
// dies, even by SIGKILL, releases it. A directory that cannot be opened, or a file system
// without such locks (some network mounts), is not locked; nothing here fails.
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
  explicit DirectoryLock(const std::string& near, const std::function<void()>& waiting = {});
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace halfcell::platform
