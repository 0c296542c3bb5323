// The file service on POSIX. Names keep the letter case the user or the program gave them,
// but an existing file is found whatever the case of its name on disk, so survey files copied
// from a system that upper-cases names convert under the names the program builds.
//
// Outputs go through a private file created with O_EXCL | O_NOFOLLOW beside the real name and
// a rename(2) over it, which is atomic within a directory and replaces a link instead of
// following it. Temporary names start with a point, so the listing never shows them and no
// survey name can meet one; they end in ".~" + a kind letter + "<pid>_<boot>_XXXXXX", which is
// how a later run tells whose they are.
//
// The parts: the service's outputs (files_outputs), the case index (files_case_index), the
// private names and their owners (files_private), the commit and its record (files_commit),
// the sweep of leftovers (files_sweep) and the system calls they share (files_system).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ground/errors.h"
#include "platform/files_posix.h"
#include "platform/name_encoding.h"
#include "platform/run_end.h"

namespace halfcell::platform {
namespace files_internal {

FileHandle PosixFiles::OpenInput(const std::string& name) {
  CheckName(name);
  // A file of the open group is read where it waits (the survey a split converts).
  for (const Staged& staged : staged_) {
    if (staged.name == name) {
      return Track({OpenRegular(staged.Readable(), name, O_RDONLY), Kind::kInput, "", name, {}});
    }
  }
  if (auto unnamed = unnamed_.find(name); unnamed != unnamed_.end() && unnamed->second >= 0) {
    return Track({ReadBack(unnamed->second), Kind::kInput, "", name, {}});
  }
  std::string on_disk = Locate(name).value_or(name);
  return Track({OpenRegular(on_disk, name, O_RDONLY), Kind::kInput, "", name, {}});
}

std::size_t PosixFiles::Read(FileHandle file, std::uint8_t* buffer, std::size_t n) {
  int fd = Find(file).fd;
  for (;;) {
    ssize_t got = read(fd, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (CallAgain(errno)) continue;
    RaiseErrno(errno, "");
  }
}

std::size_t PosixFiles::Write(FileHandle file, const std::uint8_t* buffer, std::size_t n) {
  Descriptor& writing = Find(file);
  const int fd = writing.fd;
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = write(fd, buffer + done, n - done);
    if (put > 0) {
      if (writing.kind == Kind::kReplace)
        writing.digest = Digest(writing.digest, buffer + done, static_cast<std::size_t>(put));
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && CallAgain(errno)) continue;
    if (done > 0) return done;  // the next call meets the failure
    if (put == 0) Raise(err::kDiskFull);
    RaiseErrno(errno, "");
  }
  return done;
}

void PosixFiles::Delete(const std::string& name) {
  CheckName(name);
  std::optional<std::string> on_disk = Locate(name);
  if (!on_disk) RaiseErrno(ENOENT, name);
  SplitName parts = Split(*on_disk);
  if (Unlink(on_disk->c_str()) != 0) RaiseErrno(errno, name);
  // A removal the device never saw brings the file back after a power cut (the capture of a
  // transmission that was split whole, say); it is gone either way, so a failure is not one.
  SyncDirectory(parts.directory);
  index_.Removed(parts.directory, parts.last);
  index_.Changed(parts.directory);
}

std::string PosixFiles::CurrentDirectory() {
  std::string path(4096, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (CallAgain(errno)) continue;
    if (errno != ERANGE) RaiseErrno(errno, "");
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

std::uint64_t PosixFiles::FreeBytes() {
  struct statvfs info;
  int got;
  do {
    got = statvfs(".", &info);
  } while (got != 0 && CallAgain(errno));
  if (got != 0) RaiseErrno(errno, "");
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string PosixFiles::Resolve(const std::string& name, const std::string& also) {
  CheckName(name);
  if (!also.empty() && Present(also)) return also;
  std::optional<std::string> on_disk = Locate(name);
  if (!on_disk) RaiseErrno(ENOENT, name);
  return *on_disk;
}

bool PosixFiles::Exists(const std::string& name) {
  CheckName(name);
  if (Present(name)) return true;
  SplitName parts = Split(name);
  if (parts.last.empty()) return false;
  for (const std::string& candidate : Matches(parts, CaseIndex::Look::kFresh)) {
    if (Present(parts.directory + candidate)) return true;
  }
  return false;
}

void PosixFiles::SweepDirectory(const std::string& near) noexcept {
  try {
    Sweep(Split(near).directory);
  } catch (...) {
    // Memory for the names ran out: the next change in the directory sweeps again.
  }
}

std::vector<std::string> PosixFiles::Matches(const SplitName& parts, CaseIndex::Look look) {
  return index_.Matches(parts.directory, parts.last, look);
}

// The name on disk that matches `name` without regard to case, if the exact one is missing:
// one lstat when the exact spelling is there, which is the usual case.
std::optional<std::string> PosixFiles::Locate(const std::string& name) {
  struct stat info;
  if (Lstat(name.c_str(), &info) == 0) return name;
  SplitName parts = Split(name);
  if (parts.last.empty()) return std::nullopt;
  for (CaseIndex::Look look : {CaseIndex::Look::kFind, CaseIndex::Look::kRescan}) {
    std::vector<std::string> found;
    for (const std::string& candidate : Matches(parts, look)) {
      std::string path = parts.directory + candidate;
      if (Lstat(path.c_str(), &info) == 0) found.push_back(path);
    }
    // Two surveys that differ only in case: taking either would be a guess.
    if (found.size() > 1) Raise(err::kFileNotFound);
    if (found.size() == 1) return found.front();
    // Not finding a file that is there would fail the run, so the answer is worth one more
    // pass over the directory: it may have changed in the same clock tick as ours did, or
    // since a commit of ours allowed the index to be read again.
  }
  return std::nullopt;
}

// Handles are numbered afresh for every open and never reused, so a handle kept after its
// close fails with "Bad file name or number" instead of reaching a later file.
FileHandle PosixFiles::Track(Descriptor descriptor) {
  FileHandle handle = next_handle_++;
  descriptors_.emplace(handle, std::move(descriptor));
  return handle;
}

Descriptor& PosixFiles::Find(FileHandle file) {
  auto found = descriptors_.find(file);
  if (found == descriptors_.end()) Raise(err::kBadFileNameOrNumber);
  return found->second;
}

Descriptor PosixFiles::Take(FileHandle file) {
  auto found = descriptors_.find(file);
  if (found == descriptors_.end()) Raise(err::kBadFileNameOrNumber);
  Descriptor taken = std::move(found->second);
  descriptors_.erase(found);
  return taken;
}

}  // namespace files_internal

namespace {

using files_internal::PosixFiles;

PosixFiles real_files;
FileService* installed = nullptr;

}  // namespace

// Names cross into the locale's encoding here, so that everything above sees the program's.
FileService& Files() { return installed != nullptr ? *installed : WithLocaleNames(real_files); }
FileService& DiskNamedFiles() { return installed != nullptr ? *installed : real_files; }
void UseFiles(FileService* files) { installed = files; }
void ForgetSweeps() { real_files.ForgetSweeps(); }
void LeaveMarkers() { real_files.LeaveMarkers(); }
void KeepCaseIndexes() { real_files.KeepIndexes(); }
void ForgetCaseIndexes() { real_files.ForgetIndexes(); }

}  // namespace halfcell::platform
