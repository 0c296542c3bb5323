// The file service's hidden files and the owner their names carry. Every output or work file
// that has a name before its commit, second name and commit record is created as
// ".<name>.~<kind><pid>_<boot>_XXXXXX" beside the name it serves: the point keeps it out of
// listings and away from any survey name, the kind says what it is, and the process id with
// the boot tells a later run whether its owner is still alive. The create is exclusive and
// never follows a link, so it never meets an existing file; it fails with errno set.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files_system.h"

namespace halfcell::platform::files_internal {

// kLinkedKind names a new file that has no name until the commit links it at its own: the
// name is in the commit's record, and on the disk only where the link had to go through it.
enum : char { kWorkKind = 'w', kKeptKind = 'k', kRecordKind = 'r', kLinkedKind = 'n' };

struct PrivateOwner {
  char kind;
  pid_t pid;
  std::string boot;
};

// The kind and owner of a hidden name of the service; nullopt for any other name. Only the
// exact form is one: the point, a name to serve, ".~", a kind of the four, a process id of
// digits without a leading zero, '_', eight lower-case hex digits, '_', six letters or digits.
std::optional<PrivateOwner> OwnerOf(const std::string& last);
// The last part of the name a hidden name of the service serves (what follows its point, up to
// the owner's tail), as cut to the longest stem a private name holds; "" for any other name.
std::string ServedStem(const std::string& last);
// The longest part of a served name that its private names carry.
constexpr std::size_t kLongestStem = 220;
// Whether no process of this boot can own the file any more.
bool OwnerGone(const PrivateOwner& owner);

// This process's id, asked of the system once and again only in a child after a fork.
pid_t OwnPid();
// "<pid>_<boot>" of this process: how the directory's marker names a run (files_sweep).
std::string OwnToken();
// The owner a token of that form names (kind 0); nullopt for anything else.
std::optional<PrivateOwner> OwnerOfToken(std::string_view token);

// Creates a private file beside `parts` and gives its path; the descriptor, or -1 with errno.
int CreatePrivate(const SplitName& parts, mode_t mode, std::string& path, char kind = kWorkKind);
// A private name that no file has yet, for a second link or a record the caller creates.
std::string PrivateName(const SplitName& parts, char kind);
// The private name of a file that has no name (an unnamed output's, in its commit's record):
// `number` tells this process's such names apart, so no random suffix is drawn for it.
std::string NumberedPrivateName(const SplitName& parts, char kind, unsigned number);

}  // namespace halfcell::platform::files_internal
