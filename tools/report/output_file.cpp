#include "tools/report/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/run_end.h"
#include "tools/report/printable.h"
#include "tools/report/say.h"

namespace halfcell::report {
namespace {

// The private files in progress, as the handler sees them: fixed buffers, since a handler
// may neither allocate nor lock. A slot is published by setting its flag after its name.
constexpr int kSlots = 16;
char g_names[kSlots][PATH_MAX];
volatile sig_atomic_t g_used[kSlots];
volatile sig_atomic_t g_in_core = 0;

int TakeSlot(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i] == 0) {
      std::memcpy(g_names[i], name.c_str(), name.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) g_used[slot] = 0;
}

void RemovePrivateFiles() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i] != 0) unlink(g_names[i]);
  }
}

void OnEndingSignal(int number) {
  platform::NoteEndingSignal(number);
  // The conversion core unwinds at its next look at the note and removes its own files.
  if (g_in_core != 0) return;
  RemovePrivateFiles();
  _exit(128 + number);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory as the user wrote it, or halfcell's words for the current one.
std::string DirectoryText(const std::string& near) {
  const std::size_t slash = near.rfind('/');
  return slash == std::string::npos ? "this directory" : Printable(near.substr(0, slash + 1));
}

std::string Reason(const std::string& target, int error) {
  return Printable(target) + ": " + std::strerror(error);
}

}  // namespace

void InstallEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
  // A file size limit is one more way for a write to fail; it must not end the run unsaid.
  signal(SIGXFSZ, SIG_IGN);
}

InCore::InCore() { g_in_core = 1; }
InCore::~InCore() {
  g_in_core = 0;
  // A signal that came at the very end of the core's work is acted on now.
  if (const int n = platform::EndingSignalNumber(); n != 0) EndBySignal(n);
}

void EndBySignal(int number) {
  RemovePrivateFiles();
  _exit(128 + number);
}

DirectoryTurn::DirectoryTurn(const std::string& near)
    : lock_(near, platform::DirectoryLock::Use::kConversion,
            [&near] { Say("waiting for another program writing in " + DirectoryText(near)); }) {}

PrivateOutput::PrivateOutput(const std::string& target) : target_(target) {
  // A device or a pipe (-o /dev/stdout, a named pipe) is a stream, not a file that a half
  // write could destroy: it is written as it is, and replacing the link to it would only
  // break the device's name.
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw OutputError(Reason(target, errno));
    stream_ = true;
    return;
  }
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) throw OutputError(Reason(target, EISDIR));
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = directory + "." + name + ".";
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    // Published before the file exists, so that a signal right after the open still finds it.
    slot_ = TakeSlot(candidate);
    fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      private_ = candidate;
      return;
    }
    const int error = errno;
    FreeSlot(slot_);
    slot_ = -1;
    if (error != EEXIST) throw OutputError(Reason(target, error));
  }
  throw OutputError(Reason(target, EEXIST));
}

PrivateOutput::~PrivateOutput() { Abandon(); }

void PrivateOutput::Abandon() noexcept {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!private_.empty()) unlink(private_.c_str());
  private_.clear();
  FreeSlot(slot_);
  slot_ = -1;
}

bool PrivateOutput::TryWrite(const void* data, std::size_t size) noexcept {
  if (failed_errno_ != 0 || fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_errno_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void PrivateOutput::Write(const void* data, std::size_t size) {
  if (!TryWrite(data, size)) {
    const int error = failed_errno_;
    Abandon();
    throw OutputError(Reason(target_, error));
  }
}

void PrivateOutput::Commit() {
  if (stream_) {
    const int error = failed_errno_ != 0 ? failed_errno_ : close(fd_) != 0 ? errno : 0;
    if (failed_errno_ != 0) close(fd_);
    fd_ = -1;
    if (error != 0) throw OutputError(Reason(target_, error));
    return;
  }
  int error = failed_errno_;
  if (error == 0 && fsync(fd_) != 0) error = errno;
  if (error == 0) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) error = errno;
  }
  // Taken once the file is whole, so that a split waits only for the rename and its sync.
  std::optional<DirectoryTurn> turn;
  if (error == 0) turn.emplace(target_);
  if (error == 0 && rename(private_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    Abandon();
    throw OutputError(Reason(target_, error));
  }
  private_.clear();
  FreeSlot(slot_);
  slot_ = -1;
  // The rename is durable only once the directory is.
  const int directory = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    const bool synced = fsync(directory) == 0 || errno == EINVAL;
    const int sync_error = errno;
    close(directory);
    if (!synced) throw OutputError(Reason(target_, sync_error));
  }
}

void WriteWhole(const std::string& target, const std::string& bytes) {
  PrivateOutput out(target);
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

}  // namespace halfcell::report
