// Every file the report tool writes is put in place as halfcell puts its own: written to a
// private file beside the target (".name.XXXXXX", created exclusively and never through a
// link), synced, then renamed over the target, and the directory synced. A full disk, an I/O
// error or a signal leaves the old file whole and no partial one beside it; a link at the
// target is replaced, never written through. A target that is a device or a pipe
// (-o /dev/stdout) is a stream and is written directly.
//
// The ending signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) end the run in order: the private
// files in progress are removed and the run ends with status 128 + the signal's number. While
// the conversion core runs (InCore), a signal is only noted: the core then unwinds on its own,
// removing its files, and the caller ends the run the same way. Failures throw OutputError.
//
// One writer per directory: a file is put in place, and a survey converted, only while the
// tool holds its turn in that directory (DirectoryTurn), which it shares with halfcell's other
// conversions but never with a split, so that the two never interleave their files.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/directory_lock.h"

namespace halfcell::report {

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Installs the handlers of the ending signals; once per run.
void InstallEndingSignals();

// Marks the time the conversion core runs; the core looks at the signal note itself.
class InCore {
 public:
  InCore();
  ~InCore();
  InCore(const InCore&) = delete;
  InCore& operator=(const InCore&) = delete;
};

// Ends the run as the ending signal `number` ends it: private files removed, status 128 + n.
[[noreturn]] void EndBySignal(int number);

// Holds the turn in the directory of `near` (a file's name) for as long as it lives. Where a
// split holds it, says once on standard error why nothing happens and waits; an ending signal
// ends the wait as it ends the run.
class DirectoryTurn {
 public:
  explicit DirectoryTurn(const std::string& near);

 private:
  platform::DirectoryLock lock_;
};

class PrivateOutput {
 public:
  // Creates the private file beside `target`.
  explicit PrivateOutput(const std::string& target);
  // Removes the private file unless Commit put it in place.
  ~PrivateOutput();
  PrivateOutput(const PrivateOutput&) = delete;
  PrivateOutput& operator=(const PrivateOutput&) = delete;

  // All of it, or OutputError naming the target and the system's reason.
  void Write(const void* data, std::size_t size);
  // Write that reports instead of throwing, for callbacks of C libraries; the reason is kept
  // for Commit to throw.
  bool TryWrite(const void* data, std::size_t size) noexcept;
  // Syncs, closes and renames the file over the target in the directory's turn, then syncs
  // the directory.
  void Commit();
  const std::string& target() const { return target_; }

 private:
  void Abandon() noexcept;
  std::string target_;
  std::string private_;
  int fd_ = -1;
  int slot_ = -1;
  int failed_errno_ = 0;
  bool stream_ = false;  // a device or pipe, written directly
};

// `bytes` put in place at `target` as above.
void WriteWhole(const std::string& target, const std::string& bytes);

}  // namespace halfcell::report
