#include "app/receive_face.h"

#include <unistd.h>

#include <cstdio>

#include "app/command_line.h"
#include "app/headless.h"
#include "devices/serial.h"
#include "platform/clock.h"
#include "platform/serial_lock.h"

namespace halfcell::receive {
namespace {

// How often a progress line is written where standard error is a log, and redrawn where it
// is a terminal.
constexpr std::uint64_t kLogIntervalMs = 5000;
constexpr std::uint64_t kTerminalIntervalMs = 200;

// Who holds a device that is in use: its lock's live owner, else whoever has it open.
std::string HolderOf(const std::string& device) {
  const platform::LockHolder holder = platform::ReadLockHolder(device);
  if (holder.pid != 0 && holder.live) {
    const std::string program = platform::ProgramOf(holder.pid);
    return "locked by process " + std::to_string(holder.pid) +
           (program.empty() ? "" : " (" + program + ")");
  }
  for (const int pid : platform::OpenersOf(device)) {
    if (pid == static_cast<int>(getpid())) continue;
    const std::string program = platform::ProgramOf(pid);
    return "open by process " + std::to_string(pid) + (program.empty() ? "" : " (" + program + ")");
  }
  return "";
}

}  // namespace

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

LineReceptionFace::LineReceptionFace(int port, int timeout_seconds)
    : port_(port), timeout_seconds_(timeout_seconds), terminal_(isatty(STDERR_FILENO) == 1) {}

void LineReceptionFace::WaitingForLogger() {
  started_ = false;
  bytes_ = 0;
  chunks_ = 0;
  // The wait for the logger is bounded as a whole: bytes that are no start do not prolong it.
  HeadlessRun::SetSilenceLimit(0);
  Say("waiting for the logger on " + Printable(platform::SerialDevicePath(port_)) +
      " (press XMIT on the logger)");
  if (timeout_seconds_ > 0) {
    HeadlessRun::SetDeadline(platform::TheClock().MonotonicMs() +
                             static_cast<std::uint64_t>(timeout_seconds_) * 1000);
  }
}

void LineReceptionFace::StartSeen() {
  HeadlessRun::SetDeadline(0);
  if (timeout_seconds_ > 0) {
    // From here on it bounds the silence of a logger that stopped half-way.
    const std::uint64_t limit_ms = static_cast<std::uint64_t>(timeout_seconds_) * 1000;
    HeadlessRun::SetDeadline(platform::TheClock().MonotonicMs() + limit_ms);
    HeadlessRun::SetSilenceLimit(limit_ms);
  }
  started_ = true;
  start_time_ = std::time(nullptr);
  last_progress_ms_ = platform::TheClock().MonotonicMs();
  Say("start of transmission seen");
}

void LineReceptionFace::ChunkReceived(int chunks, std::size_t bytes) {
  chunks_ = chunks;
  bytes_ += bytes;
  HeadlessRun::NoteArrival();
  const std::uint64_t now = platform::TheClock().MonotonicMs();
  const std::uint64_t interval = terminal_ ? kTerminalIntervalMs : kLogIntervalMs;
  if (now - last_progress_ms_ < interval) return;
  last_progress_ms_ = now;
  const std::string line = Progress();
  if (terminal_) {
    std::fputs(("\r\x1b[K" + line).c_str(), stderr);
    progress_shown_ = true;
    std::fflush(stderr);
  } else {
    Say(line);
  }
}

void LineReceptionFace::EndSeen() {
  // The split that follows has no logger to wait for.
  HeadlessRun::SetDeadline(0);
  HeadlessRun::SetSilenceLimit(0);
  EndProgressLine();
  Say("end of transmission: " + Progress());
}

void LineReceptionFace::Failed(ErrorNumber number, std::string_view message, bool restarts,
                               std::string_view about) {
  EndProgressLine();
  std::string line = about.empty() ? "" : std::string(about) + ": ";
  if (number != 0) line += "error " + std::to_string(number) + ": ";
  line += std::string(message);
  // Trailing blanks are the screen's, to cover a longer earlier text.
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const std::string device = platform::SerialDevicePath(port_);
  if (number == err::kFileAlreadyOpen && about == device) {
    const std::string holder = HolderOf(device);
    if (!holder.empty()) line += " (" + holder + ")";
  }
  if (restarts) line += "; receiving again";
  reported_failure_ = true;
  Say(Printable(line));
}

void LineReceptionFace::SurveyWritten(const std::string& base) {
  ++surveys_;
  const std::string name = Printable(base);
  Say(name + ".raw -> " + name + ".grd, " + name + ".dat");
}

// Byte and chunk counts are zeroed in WaitingForLogger instead.
void LineReceptionFace::BeginPass() {
  surveys_ = 0;
  reported_failure_ = false;
  started_ = false;
}

std::string LineReceptionFace::Progress() const {
  return std::to_string(bytes_) + " bytes in " + std::to_string(chunks_) + " chunks received";
}

void LineReceptionFace::EndProgressLine() {
  // Set only on a terminal, so a log gets no escape codes.
  if (!progress_shown_) return;
  std::fputs("\r\x1b[K", stderr);
  progress_shown_ = false;
}

}  // namespace halfcell::receive
