// What the file service says about its own hidden files on the standard error: a leftover it
// could not remove, a hidden file or record it leaves alone because it fails a check. Every
// byte of a name is shown printable. On a terminal the lines wait for the end of the process,
// so that they never land inside a full screen; elsewhere they are written at once.
#pragma once

#include <string>

namespace halfcell::platform::files_internal {

// One line: "<program>: <path>: <what>".
void SayAboutFile(const std::string& path, const std::string& what);

// Removes a hidden file of the service's own that nothing needs any more; a failure other
// than its being gone already is said, and the file is left for the next run's sweep.
void RemoveLeftover(const std::string& path);
// The same through a descriptor of the directory `directory` names.
void RemoveLeftoverAt(int directory_fd, const std::string& directory, const std::string& last);
// Whether a removal of either failed in this process: what it left waits for a sweep, so the
// directory's marker keeps the process's token (files_sweep).
bool RemovalFailed();

}  // namespace halfcell::platform::files_internal
