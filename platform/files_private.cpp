#include "platform/files_private.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string_view>

namespace halfcell::platform::files_internal {
namespace {

// Six characters of the portable file name set, drawn afresh from the system for each name,
// so that no generator is kept between calls (nor copied into a forked worker): the exclusive
// create, not the randomness, is what keeps two names apart, and where the system gives
// nothing the clock's nanoseconds stand in.
constexpr std::size_t kSuffixLength = 6;

std::string RandomSuffix() {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char drawn[kSuffixLength];
  if (getrandom(drawn, sizeof drawn, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof drawn)) {
    auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& byte : drawn) {
      byte = static_cast<unsigned char>(now);
      now >>= 8;
    }
  }
  std::string suffix(sizeof drawn, ' ');
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    suffix[i] = kCharacters[drawn[i] % (sizeof kCharacters - 1)];
  }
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

constexpr std::size_t kBootLength = 8;
// pid_max is at most 2^22: seven digits, and a few to spare.
constexpr std::size_t kLongestPid = 9;

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool LowerHex(char c) { return Digit(c) || (c >= 'a' && c <= 'f'); }
bool SuffixCharacter(char c) {
  return Digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the owner's tail ".~" starts in a hidden name of the exact form, or npos.
std::size_t TailMark(const std::string& last) {
  if (last.size() < 2 || last[0] != '.') return std::string::npos;
  const std::size_t mark = last.rfind(".~");
  // The point and at least one character of the name it serves come first.
  if (mark == std::string::npos || mark < 2) return std::string::npos;
  const std::string_view tail = std::string_view(last).substr(mark + 2);
  const std::size_t first_bar = tail.find('_');
  if (first_bar == std::string_view::npos || first_bar < 2 || first_bar - 1 > kLongestPid)
    return std::string::npos;
  if (tail[0] != kWorkKind && tail[0] != kKeptKind && tail[0] != kRecordKind &&
      tail[0] != kLinkedKind)
    return std::string::npos;
  if (tail[1] == '0') return std::string::npos;
  for (std::size_t i = 1; i < first_bar; ++i) {
    if (!Digit(tail[i])) return std::string::npos;
  }
  if (tail.size() != first_bar + 1 + kBootLength + 1 + kSuffixLength ||
      tail[first_bar + 1 + kBootLength] != '_')
    return std::string::npos;
  for (std::size_t i = first_bar + 1; i < first_bar + 1 + kBootLength; ++i) {
    if (!LowerHex(tail[i])) return std::string::npos;
  }
  for (std::size_t i = tail.size() - kSuffixLength; i < tail.size(); ++i) {
    if (!SuffixCharacter(tail[i])) return std::string::npos;
  }
  const std::string_view stem = std::string_view(last).substr(1, mark - 1);
  if (stem.size() > kLongestStem || stem.find('/') != std::string_view::npos ||
      stem.find('\0') != std::string_view::npos)
    return std::string::npos;
  return mark;
}

pid_t own_pid = 0;

std::string Stem(const SplitName& parts, char kind) {
  return parts.directory + "." + parts.last.substr(0, kLongestStem) + ".~" + kind +
         std::to_string(OwnPid()) + "_" + BootTag() + "_";
}

}  // namespace

std::optional<PrivateOwner> OwnerOf(const std::string& last) {
  const std::size_t mark = TailMark(last);
  if (mark == std::string::npos) return std::nullopt;
  const std::size_t first_bar = last.find('_', mark);
  pid_t pid = 0;
  for (std::size_t i = mark + 3; i < first_bar; ++i) pid = pid * 10 + (last[i] - '0');
  return PrivateOwner{last[mark + 2], pid, last.substr(first_bar + 1, kBootLength)};
}

std::string ServedStem(const std::string& last) {
  const std::size_t mark = TailMark(last);
  return mark == std::string::npos ? std::string() : last.substr(1, mark - 1);
}

pid_t OwnPid() {
  static const bool forks_forget = pthread_atfork(nullptr, nullptr, [] { own_pid = 0; }) == 0;
  if (own_pid == 0 || !forks_forget) own_pid = getpid();
  return own_pid;
}

std::string OwnToken() { return std::to_string(OwnPid()) + "_" + BootTag(); }

std::optional<PrivateOwner> OwnerOfToken(std::string_view token) {
  const std::size_t bar = token.find('_');
  if (bar == std::string_view::npos || bar == 0 || bar > kLongestPid || token[0] == '0' ||
      token.size() != bar + 1 + kBootLength)
    return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = 0; i < bar; ++i) {
    if (!Digit(token[i])) return std::nullopt;
    pid = pid * 10 + (token[i] - '0');
  }
  for (std::size_t i = bar + 1; i < token.size(); ++i) {
    if (!LowerHex(token[i])) return std::nullopt;
  }
  return PrivateOwner{0, pid, std::string(token.substr(bar + 1))};
}

// A process of this boot that cannot be signalled for lack of permission is alive.
bool OwnerGone(const PrivateOwner& owner) {
  if (owner.boot != BootTag()) return true;
  if (owner.pid == OwnPid()) return false;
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

std::string NumberedPrivateName(const SplitName& parts, char kind, unsigned number) {
  static constexpr char kCharacters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string suffix(kSuffixLength, '0');
  for (std::size_t i = kSuffixLength; i-- > 0 && number != 0; number /= sizeof kCharacters - 1)
    suffix[i] = kCharacters[number % (sizeof kCharacters - 1)];
  return Stem(parts, kind) + suffix;
}

}  // namespace halfcell::platform::files_internal
