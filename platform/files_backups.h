// What a commit needs to know of the old files it keeps: whether two files hold the same
// bytes, the numbered backups of a name ("name.~N~", as `cp --backup=numbered` names them), and
// which file systems refused to exchange two names.
#pragma once

#include <sys/types.h>

#include <string>

namespace halfcell::platform::files_internal {

// Whether the files at `a` and `b` hold the same bytes; false when either cannot be read.
bool SameContent(const std::string& a, const std::string& b);
// "name.~N~" with the next number not taken.
std::string NextBackupName(const std::string& path);
// Whether the newest numbered backup of `path` holds what `old` holds already, as it does
// after a run that made the backup and was cut short before its renames: a second backup of
// the same content would only hide the one before it.
bool BackedUpAlready(const std::string& old, const std::string& path);

// The errors that say a file system cannot exchange two names at all.
bool CannotExchange(int error);
// Devices whose file system refused an exchange: their commits keep old files by links.
bool ExchangeRefused(dev_t device);
void RefuseExchange(dev_t device);

}  // namespace halfcell::platform::files_internal
