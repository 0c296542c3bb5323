#include "platform/files_private.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>

namespace halfcell::platform::files_internal {
namespace {

// Six characters of the portable file name set, from a generator seeded once per run: the
// exclusive create, not the randomness, is what keeps two names apart.
std::string RandomSuffix() {
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{
        static_cast<std::uint64_t>(device()), static_cast<std::uint64_t>(getpid()),
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kCharacters[generator() % (sizeof kCharacters - 1)];
  return suffix;
}

// The first eight hex digits of this boot's id: a process id only names a process within one
// boot, so a file whose boot is another one has no living owner.
const std::string& BootTag() {
  static const std::string tag = [] {
    std::ifstream source("/proc/sys/kernel/random/boot_id");
    std::string id, digits;
    std::getline(source, id);
    for (char c : id) {
      if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8) digits += c;
    }
    return digits.size() == 8 ? digits : std::string("00000000");
  }();
  return tag;
}

constexpr std::size_t kSuffixLength = 6;

// Leaves room for the point in front and the owner's tail behind within the 255-byte limit.
constexpr std::size_t kLongestStem = 220;

std::string Stem(const SplitName& parts, char kind) {
  return parts.directory + "." + parts.last.substr(0, kLongestStem) + ".~" + kind +
         std::to_string(getpid()) + "_" + BootTag() + "_";
}

}  // namespace

std::optional<PrivateOwner> OwnerOf(const std::string& last) {
  if (last.size() < 2 || last[0] != '.') return std::nullopt;
  std::size_t mark = last.rfind(".~");
  if (mark == std::string::npos || mark == 0) return std::nullopt;
  const std::string tail = last.substr(mark + 2);
  // kind, pid digits, '_', eight hex digits, '_', the suffix
  std::size_t first_bar = tail.find('_');
  if (tail.size() < 2 || first_bar == std::string::npos || first_bar < 2) return std::nullopt;
  if (tail.size() != first_bar + 1 + 8 + 1 + kSuffixLength || tail[first_bar + 9] != '_')
    return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = 1; i < first_bar; ++i) {
    if (tail[i] < '0' || tail[i] > '9' || pid > 100000000) return std::nullopt;
    pid = pid * 10 + (tail[i] - '0');
  }
  return PrivateOwner{tail[0], pid, tail.substr(first_bar + 1, 8)};
}

// A process of this boot that cannot be signalled for lack of permission is alive.
bool OwnerGone(const PrivateOwner& owner) {
  if (owner.boot != BootTag()) return true;
  if (owner.pid == getpid()) return false;
  return kill(owner.pid, 0) != 0 && errno == ESRCH;
}

int CreatePrivate(const SplitName& parts, mode_t mode, std::string& path, char kind) {
  const std::string stem = Stem(parts, kind);
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = stem + RandomSuffix();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::string PrivateName(const SplitName& parts, char kind) {
  return Stem(parts, kind) + RandomSuffix();
}

}  // namespace halfcell::platform::files_internal
