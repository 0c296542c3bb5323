#include "platform/mount_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace halfcell::platform {
namespace {

constexpr long kFuseSuperMagic = 0x65735546;
// The table of a machine with many containers runs to some hundred kilobytes; past this
// bound the rest is not read, and a line cut by it is not taken.
constexpr std::size_t kLongestTable = 4u << 20;

// The kernel writes a blank, a tab, a newline and a backslash in a mount point as \ooo.
std::string Unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) {
      return at < field.size() && field[at] >= '0' && field[at] <= '7';
    };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3) && field[i + 1] <= '3') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The next blank-separated field from `at`, which moves past it; "" at the end.
std::string_view NextField(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return line.substr(start, at - start);
}

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Calls `each` with every complete line of the table.
template <typename Each>
void EachLine(std::string_view table, Each each) {
  std::size_t start = 0;
  for (std::size_t end = table.find('\n'); end != std::string_view::npos;
       start = end + 1, end = table.find('\n', start)) {
    if (const std::optional<MountLine> line = ParseMountLine(table.substr(start, end - start)))
      each(*line);
  }
}

bool Contains(std::string_view mount_point, std::string_view path) {
  if (!path.starts_with(mount_point)) return false;
  return mount_point == "/" || path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

std::string ReadTable() {
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string table;
  std::array<char, 65536> block{};
  while (table.size() < kLongestTable) {
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    table.append(block.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  if (table.size() > kLongestTable) table.resize(kLongestTable);
  return table;
}

}  // namespace

std::optional<MountLine> ParseMountLine(std::string_view line) {
  std::size_t at = 0;
  MountLine mount;
  const std::optional<std::uint64_t> id = WholeNumber(NextField(line, at));
  if (!id) return std::nullopt;
  mount.id = *id;
  NextField(line, at);  // the parent's id
  NextField(line, at);  // major:minor
  NextField(line, at);  // the root within the file system
  const std::string_view mount_point = NextField(line, at);
  if (mount_point.empty() || mount_point[0] != '/') return std::nullopt;
  mount.mount_point = Unescaped(mount_point);
  // The mount's options, then optional fields up to the one "-".
  for (std::string_view field = NextField(line, at); field != "-"; field = NextField(line, at)) {
    if (field.empty()) return std::nullopt;
  }
  const std::string_view type = NextField(line, at);
  if (type.empty()) return std::nullopt;
  mount.type = Unescaped(type);
  return mount;
}

std::string MountTypeById(std::string_view mountinfo, std::uint64_t id) {
  std::string type;
  EachLine(mountinfo, [&](const MountLine& line) {
    if (line.id == id) type = line.type;
  });
  return type;
}

std::string MountTypeByPath(std::string_view mountinfo, std::string_view real_path) {
  std::string type;
  std::size_t longest = 0;
  EachLine(mountinfo, [&](const MountLine& line) {
    if (Contains(line.mount_point, real_path) && line.mount_point.size() >= longest) {
      longest = line.mount_point.size();
      type = line.type;
    }
  });
  return type;
}

bool SerialisingMountType(std::string_view type) {
  // fusefat's daemon answers one request at a time.
  return type == "fuse.fusefat";
}

bool SerialisesRequests(const std::string& directory) {
  const std::string path = directory.empty() ? "." : directory;
  struct statfs kind {};
  if (statfs(path.c_str(), &kind) != 0 || kind.f_type != kFuseSuperMagic) return false;
  const std::string table = ReadTable();
  struct statx mount {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &mount) == 0 &&
      (mount.stx_mask & STATX_MNT_ID) != 0) {
    return SerialisingMountType(MountTypeById(table, mount.stx_mnt_id));
  }
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real != nullptr && SerialisingMountType(MountTypeByPath(table, real.get()));
}

}  // namespace halfcell::platform
