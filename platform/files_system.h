// What the parts of the file service share below the service itself: a name cut into its
// directory and last part, presence, the failure an errno gives, and the syncs that make a
// file or a directory entry durable. The syncs report an errno instead of raising, because
// their callers must undo what they started before they fail.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace halfcell::platform::files_internal {

struct SplitName {
  std::string directory;  // "" for the current directory, else ends with '/'
  std::string last;
};

SplitName Split(const std::string& name);
// The directory as a path the system takes: "." for the current one.
std::string PathOf(const std::string& directory);
// Whether anything, a dangling link included, is at `path`.
bool Present(const std::string& path);

// The system calls as the service makes them: one interrupted by a signal is made again unless
// an ending signal has been noted; then it fails with EINTR, which RaiseErrno turns into the
// end of the run. (close is never made again: Linux has released the descriptor either way.)
int OpenFile(const char* path, int flags, mode_t mode = 0);
int Lstat(const char* path, struct stat* info);
int Rename(const char* from, const char* to);
int Link(const char* from, const char* to);
// Swaps what the two names hold, atomically; EINVAL where the file system cannot.
int Exchange(const char* a, const char* b);
int Unlink(const char* path);
// An open file without a name (O_TMPFILE): a path that reaches it while it is open, and its
// link at `to`, which fails with EEXIST when anything is there. Both need /proc.
std::string UnnamedPath(int fd);
int LinkUnnamed(int fd, const char* to);
// Whether this system can link such a file at a name (once per process).
bool CanLinkUnnamed();
// The same through a descriptor of the directory: never following a link for the stat and the
// open (O_NOFOLLOW is the caller's).
int StatAt(int directory_fd, const char* name, struct stat* info);
int OpenAt(int directory_fd, const char* name, int flags);
int RenameAt(int directory_fd, const char* from, const char* to);
int UnlinkAt(int directory_fd, const char* name);
DIR* OpenDirectory(const char* path);

// ENOENT is a missing file only when the directory part exists (else 76); EINTR after an
// ending signal throws EndingSignal.
[[noreturn]] void RaiseErrno(int error, const std::string& name);
// A name the C library would read only up to an embedded NUL names another file.
void CheckName(const std::string& name);

// Each gives 0 or the errno; SyncAndClose closes `fd` either way and sets it to -1.
int SyncDescriptor(int fd);
int SyncAndClose(int& fd);
int SyncDirectory(const std::string& directory);

// Opens `on_disk` (the file the program calls `name`) with `flags` if it is a regular file;
// anything else raises 75, a failing open its errno's number.
int OpenRegular(const std::string& on_disk, const std::string& name, int flags);
// The current directory's entries in its own order, hidden ones left out; raises on a failure.
std::vector<DirectoryEntry> VisibleEntries();

}  // namespace halfcell::platform::files_internal
