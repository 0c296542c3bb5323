// Whether a directory lies on a file system that takes one request at a time. FAT through FUSE
// (fusefat) has a daemon that serialises every request: workers there only queue on it, and
// each adds its start-up and its share of the contention, so a conversion runs in one process.
//
// The test is narrow on purpose. statfs must give FUSE's magic number (no other file system
// pays for the look at the mount table), and the mount's type in /proc/self/mountinfo must be
// one of the FUSE FAT kinds named in mount_kind.cpp. Kernel vfat, ext4, tmpfs, XFS and every
// other FUSE file system keep their workers. The mount is found by statx's mount id where the
// kernel gives one (exact, stacked mounts included), else by the longest mount point that
// contains the directory's real path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halfcell::platform {

struct MountLine {
  std::uint64_t id = 0;
  std::string mount_point;  // unescaped
  std::string type;         // as "fuse.fusefat"
};

// One line of /proc/self/mountinfo (without its newline); nothing when it is not one.
std::optional<MountLine> ParseMountLine(std::string_view line);

// The type of the mount with this id in the table's text, or "" when no complete line has it.
std::string MountTypeById(std::string_view mountinfo, std::uint64_t id);

// The type of the mount whose mount point is the longest that contains `real_path` (absolute,
// without links); the later line wins among equal ones, as the later mount covers the earlier.
std::string MountTypeByPath(std::string_view mountinfo, std::string_view real_path);

// Whether a mount of this type serialises its requests.
bool SerialisingMountType(std::string_view type);

// Whether `directory` ("" for the current one) lies on such a mount. false where anything of
// the look fails: the workers are then used as asked.
bool SerialisesRequests(const std::string& directory);

}  // namespace halfcell::platform
