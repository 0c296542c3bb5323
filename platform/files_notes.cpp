/*
 * Deletes hidden files that are no longer needed and reports what it could not delete. Both
 * removals treat a missing name as success and pass any other errno on, which sets a flag that
 * nothing here clears and builds a line. The line is written at once or joins a mutex-guarded list
 * that an exit handler empties.
 */
#include "platform/files_notes.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "ground/printable.h"
#include "platform/files_system.h"

namespace halfcell::platform::files_internal {
namespace {

std::mutex notes_mutex;
std::vector<std::string> waiting_notes;

void WriteLine(const std::string& line) {
  std::size_t done = 0;
  // A short write resumes where it stopped: 30 of 80 bytes put leaves 50 for the next call. Errors
  // other than an interruption drop the rest.
  while (done < line.size()) {
    const ssize_t put = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

void WriteWaitingNotes() {
  std::lock_guard<std::mutex> hold(notes_mutex);
  for (const std::string& line : waiting_notes) WriteLine(line);
  waiting_notes.clear();
}

void Say(const std::string& line) {
  if (isatty(STDERR_FILENO) != 1) return WriteLine(line);
  std::lock_guard<std::mutex> hold(notes_mutex);
  if (waiting_notes.empty()) {
    static const bool registered = std::atexit(WriteWaitingNotes) == 0;
    // Without the handler nothing would write the list, so it stays empty and later lines come
    // this way too.
    if (!registered) return WriteLine(line);
  }
  waiting_notes.push_back(line);
}

bool removal_failed = false;

void SayRemovalFailed(const std::string& path, int error) {
  // Set before the text is built, so the failure counts even if memory for the line runs out.
  removal_failed = true;
  SayAboutFile(path, std::string("cannot remove it (") + std::strerror(error) +
                         "); the next run in this directory removes it");
}

}  // namespace

void SayAboutFile(const std::string& path, const std::string& what) {
  try {
    Say(std::string(program_invocation_short_name) + ": " + Printable(path) + ": " +
        Printable(what) + "\n");
  } catch (...) {
    // No memory for the line: the file stays as it is either way.
  }
}

void RemoveLeftover(const std::string& path) {
  if (Unlink(path.c_str()) == 0) return;
  const int error = errno;
  if (error != ENOENT) SayRemovalFailed(path, error);
}

void RemoveLeftoverAt(int directory_fd, const std::string& directory, const std::string& last) {
  if (UnlinkAt(directory_fd, last.c_str()) == 0) return;
  const int error = errno;
  if (error != ENOENT) SayRemovalFailed(directory + last, error);
}

bool RemovalFailed() { return removal_failed; }

}  // namespace halfcell::platform::files_internal
