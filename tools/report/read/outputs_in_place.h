// Every file the report tool writes goes through halfcell's file service (platform/files.h):
// written under a private hidden name that carries its owner, synced, renamed over the target
// and the directory synced, so a full disk, an I/O error or a signal leaves the old file whole;
// a link at the target is replaced, never written through; and a private file that a killed
// run left is removed by the next run of either program in that directory. A target that is a
// device or a pipe (-o /dev/stdout) is a stream and is written directly.
//
// The ending signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT) are noted, and the run acts on the note
// at its next write, file or directory wait (and the conversion core at its own checks): the
// outputs in progress are discarded, a commit not yet renamed is abandoned, and the run ends
// with status 128 + the signal's number. A second signal ends the run at once. Failures throw
// ReportError naming the target.
//
// One writer per directory: a file is put in place, and a survey converted, only while the
// tool holds its turn in that directory (DirectoryTurn), which it shares with halfcell's other
// conversions but never with a split, so that the two never interleave their files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ground/errors.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "tools/report/read/report_error.h"

namespace halfcell::report {

// Installs the handlers of the ending signals; once per run.
void InstallEndingSignals();

// Ends the run as the ending signal `number` ends it: status 128 + n.
[[noreturn]] void EndBySignal(int number);

// Holds the turn in the directory of `near` (a file's name) for as long as it lives. Where a
// split holds it, says once on standard error why nothing happens and waits; an ending signal
// ends the wait as it ends the run. A directory that cannot be opened for its lock is
// a ReportError of `near`.
class DirectoryTurn {
 public:
  explicit DirectoryTurn(const std::string& near);

 private:
  platform::DirectoryLock lock_;
};

class PrivateOutput {
 public:
  // Starts the output at `target`.
  explicit PrivateOutput(const std::string& target);
  // Discards the output unless Commit put it in place.
  ~PrivateOutput();
  PrivateOutput(const PrivateOutput&) = delete;
  PrivateOutput& operator=(const PrivateOutput&) = delete;

  // All of it, or ReportError naming the target and the reason.
  void Write(const void* data, std::size_t size);
  // Write that reports instead of throwing, for callbacks of C libraries; the reason is kept
  // for Commit to throw (an ending signal included).
  bool TryWrite(const void* data, std::size_t size) noexcept;
  // Puts the file in place in the directory's turn.
  void Commit();
  const std::string& target() const { return target_; }

 private:
  void Abandon() noexcept;
  [[noreturn]] void Fail(ErrorNumber number);
  std::string target_;
  platform::FileHandle handle_ = 0;
  bool open_ = false;
  ErrorNumber failed_ = 0;
  int signalled_ = 0;
  int stream_fd_ = -1;  // a device or pipe, written directly
  int stream_errno_ = 0;
};

// Outputs put in place together or not at all, as a page and its interpretation page belong
// together: what PrivateOutput commits while one lives stays under its private name until
// Commit renames them all after one sync of the directory of `near`. Unless Commit ran, they
// are discarded and the old files stay.
class OutputsTogether {
 public:
  explicit OutputsTogether(std::string near);
  ~OutputsTogether();
  OutputsTogether(const OutputsTogether&) = delete;
  OutputsTogether& operator=(const OutputsTogether&) = delete;
  void Commit();

 private:
  std::string near_;
  bool open_ = false;
};

// `bytes` put in place at `target` as above.
void WriteWhole(const std::string& target, const std::string& bytes);

// Files that belong together (the layers of one export, a Shapefile's parts), each a target
// and its bytes: all put in place, or none and every old file whole. Every target lies in the
// directory of the first.
struct WholeFile {
  std::string target;
  std::string bytes;
};
void WriteAllOrNone(const std::vector<WholeFile>& files);

}  // namespace halfcell::report
