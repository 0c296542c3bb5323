#include "tools/report/read/outputs_in_place.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/run_end.h"
#include "tools/report/read/printable.h"
#include "tools/report/read/say.h"

namespace halfcell::report {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void OnEndingSignal(int number) {
  if (platform::EndingSignalNumber() == 0) {
    platform::NoteEndingSignal(number);
    return;
  }
  // The orderly end is under way but has not finished: this one ends the run at once, and
  // the next run in the directory removes what it leaves.
  _exit(128 + number);
}

// The directory as the user wrote it, or halfcell's words for the current one.
std::string DirectoryText(const std::string& near) {
  const std::size_t slash = near.rfind('/');
  return slash == std::string::npos ? "this directory" : Printable(near.substr(0, slash + 1));
}

std::string Reason(const std::string& target, ErrorNumber number) {
  return Printable(target) + ": error " + std::to_string(number) + ": " +
         std::string(ErrorMessageText(number));
}

std::string Reason(const std::string& target, int error) {
  return Printable(target) + ": " + std::strerror(error);
}

platform::FileService& Service() { return platform::DiskNamedFiles(); }

bool IsStream(const std::string& target) {
  struct stat info;
  return stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

void InstallEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  // Interrupted calls carry on; the run looks at the note at its own next step.
  action.sa_flags = SA_RESTART;
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
  // A file size limit is one more way for a write to fail; it must not end the run unsaid.
  signal(SIGXFSZ, SIG_IGN);
}

void EndBySignal(int number) { _exit(128 + number); }

DirectoryTurn::DirectoryTurn(const std::string& near)
    : lock_(platform::DirectoryLock::LockAndRecover(
          near, platform::DirectoryLock::Use::kConversion,
          [&near] { Say("waiting for another program writing in " + DirectoryText(near)); })) {
  if (lock_.open_error() != 0) throw ReportError(Reason(near, lock_.open_error()));
}

PrivateOutput::PrivateOutput(const std::string& target) : target_(target) {
  platform::CheckEndingSignal();
  // A device or a pipe (-o /dev/stdout, a named pipe) is a stream, not a file that a half
  // write could destroy: it is written as it is, and replacing the link to it would only
  // break the device's name.
  if (IsStream(target)) {
    do {
      stream_fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    } while (stream_fd_ < 0 && platform::CallAgain(errno));
    if (stream_fd_ < 0) throw ReportError(Reason(target, errno));
    return;
  }
  try {
    handle_ = Service().CreateOutput(target);
    open_ = true;
  } catch (const Failure& failure) {
    throw ReportError(Reason(target, failure.number));
  }
}

PrivateOutput::~PrivateOutput() { Abandon(); }

void PrivateOutput::Abandon() noexcept {
  if (stream_fd_ >= 0) close(stream_fd_);
  stream_fd_ = -1;
  if (open_) Service().Discard(handle_);
  open_ = false;
}

void PrivateOutput::Fail(ErrorNumber number) {
  Abandon();
  throw ReportError(Reason(target_, number));
}

bool PrivateOutput::TryWrite(const void* data, std::size_t size) noexcept {
  if (failed_ != 0 || stream_errno_ != 0 || signalled_ != 0) return false;
  if (const int number = platform::EndingSignalNumber(); number != 0) {
    signalled_ = number;
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (stream_fd_ >= 0) {
    while (size > 0) {
      const ssize_t n = write(stream_fd_, p, size);
      if (n < 0 && platform::CallAgain(errno)) continue;
      if (n <= 0) {
        stream_errno_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  if (!open_) return false;
  try {
    // A short count leaves the failure to the next call, which raises it.
    while (size > 0) {
      const std::size_t n = Service().Write(handle_, p, size);
      p += n;
      size -= n;
    }
    return true;
  } catch (const Failure& failure) {
    failed_ = failure.number;
  } catch (const platform::EndingSignal& signal) {
    signalled_ = signal.number;
  } catch (...) {
    failed_ = err::kOutOfMemory;
  }
  return false;
}

void PrivateOutput::Write(const void* data, std::size_t size) {
  if (!TryWrite(data, size)) Commit();  // throws with the reason
}

void PrivateOutput::Commit() {
  if (signalled_ != 0) {
    Abandon();
    throw platform::EndingSignal{signalled_};
  }
  if (stream_fd_ >= 0 || stream_errno_ != 0) {
    int error = stream_errno_;
    if (stream_fd_ >= 0 && close(stream_fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    stream_fd_ = -1;
    if (error != 0) throw ReportError(Reason(target_, error));
    return;
  }
  if (failed_ != 0) Fail(failed_);
  if (!open_) Fail(err::kBadFileNameOrNumber);
  // The turn is taken once the file is whole, so that a split waits only for the syncs and
  // the rename.
  const DirectoryTurn turn(target_);
  open_ = false;
  try {
    Service().Close(handle_);
  } catch (const Failure& failure) {
    throw ReportError(Reason(target_, failure.number));
  }
}

OutputsTogether::OutputsTogether(std::string near) : near_(std::move(near)) {
  platform::CheckEndingSignal();
  // A stream is written as it comes; the files beside it are put in place one by one.
  if (IsStream(near_)) return;
  try {
    Service().BeginGroup(platform::FileService::OldFiles::kReplaced);
  } catch (const Failure& failure) {
    throw ReportError(Reason(near_, failure.number));
  }
  open_ = true;
}

OutputsTogether::~OutputsTogether() {
  if (open_) Service().AbandonGroup();
}

void OutputsTogether::Commit() {
  if (!open_) return;
  const DirectoryTurn turn(near_);
  // A commit that fails leaves the old files whole by itself.
  open_ = false;
  try {
    Service().CommitGroup();
  } catch (const Failure& failure) {
    throw ReportError(Reason(near_, failure.number));
  }
}

void WriteWhole(const std::string& target, const std::string& bytes) {
  PrivateOutput out(target);
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

}  // namespace halfcell::report

namespace halfcell::report {

void WriteAllOrNone(const std::vector<WholeFile>& files) {
  if (files.empty()) return;
  platform::CheckEndingSignal();
  const std::string* current = &files.front().target;
  bool open = false;
  try {
    Service().BeginGroup(platform::FileService::OldFiles::kReplaced);
    open = true;
    for (const WholeFile& file : files) {
      current = &file.target;
      platform::CheckEndingSignal();
      const platform::FileHandle handle = Service().CreateOutput(file.target);
      try {
        const auto* p = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
        std::size_t left = file.bytes.size();
        while (left > 0) {
          const std::size_t n = Service().Write(handle, p, left);
          p += n;
          left -= n;
        }
        Service().Close(handle);
      } catch (...) {
        Service().Discard(handle);
        throw;
      }
    }
    current = &files.front().target;
    const DirectoryTurn turn(files.front().target);
    // A commit that fails leaves the old files whole by itself.
    open = false;
    Service().CommitGroup();
  } catch (const Failure& failure) {
    if (open) Service().AbandonGroup();
    throw ReportError(Reason(*current, failure.number));
  } catch (...) {
    if (open) Service().AbandonGroup();
    throw;
  }
}

}  // namespace halfcell::report
