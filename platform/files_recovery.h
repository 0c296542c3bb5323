// Completing or undoing, from its record, a commit whose run is gone, for the sweep
// (files_sweep). Nothing a file can claim is trusted: a record names only private files of its
// own owner, and the name each new file goes to follows from its private name. Every file is
// looked at without following a link before it is touched, and is touched only as a regular
// file of this user; a record whose files are not as it says is left whole, with its owner's
// other files, and said on the standard error. All of it goes through one descriptor of the
// directory, so that a name never leads anywhere else.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace halfcell::platform::files_internal {

// A descriptor closed with its scope.
class OpenDescriptor {
 public:
  explicit OpenDescriptor(int fd) : fd_(fd) {}
  ~OpenDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  OpenDescriptor(const OpenDescriptor&) = delete;
  OpenDescriptor& operator=(const OpenDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Found {
  bool present = false;
  struct stat info {};
};

// What is at `last` in the directory `directory_fd`, its link not followed.
Found Look(int directory_fd, const std::string& last);
// Why a file may not be touched; "" when it may. A second link is allowed only where the
// file is by its nature a second name of another (the old file's kept name).
std::string Refusal(const struct stat& info, bool single_link);

// A commit whose owner is gone, from its record `record` in the directory `fd` (which
// `directory` names). Whether the owner's other hidden files may go: not when the record is
// left.
bool RecoverCommit(int fd, const std::string& directory, const std::string& record);

}  // namespace halfcell::platform::files_internal
