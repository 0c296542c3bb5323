#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/run_end.h"
#include "platform/worker_pool_channel.h"

namespace halfcell::platform::pool {
namespace {

// Job `index` from the parent; nothing when it has closed the channel. An ending signal while
// waiting ends the worker.
std::optional<Request> NextRequest(int channel, std::string& pending) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      Request request{};
      int others_wrote = 0;
      const int fields = std::sscanf(pending.c_str(), "%zu %d", &request.index, &others_wrote);
      pending.erase(0, end + 1);
      if (fields != 2) return std::nullopt;
      request.others_wrote = others_wrote != 0;
      return request;
    }
    if (const int number = EndingSignalNumber()) _exit(128 + number);
    pollfd wait{channel, POLLIN, 0};
    if (poll(&wait, 1, kSignalLookMilliseconds) <= 0) continue;
    char buffer[64];
    const ssize_t got = read(channel, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

// What standard error took since the last call, and empties it.
std::string TakeSaid(int memory) {
  std::fflush(stderr);
  std::string said;
  if (lseek(memory, 0, SEEK_SET) != 0) return said;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(memory, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  if (ftruncate(memory, 0) != 0 || lseek(memory, 0, SEEK_SET) != 0) {
    // Nothing to be done: what follows would be said twice rather than lost.
  }
  return said;
}

// One job's frame: the sizes of what was said and of the reply on a line, then both.
std::string Frame(const std::string& said, const std::string& reply) {
  std::string message = std::to_string(said.size());
  message += ' ';
  message += std::to_string(reply.size());
  message += '\n';
  message += said;
  message += reply;
  return message;
}

// Standard error into memory, where the parent takes it from with each reply; -1 where it
// stays where it was.
int KeepSaid() {
  const int memory = memfd_create("halfcell-worker-said", MFD_CLOEXEC);
  if (memory >= 0) dup2(memory, STDERR_FILENO);
  return memory;
}

}  // namespace

bool SendAll(int channel, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = send(channel, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

void ServeRequests(int channel, std::size_t jobs, bool keep_said, const PoolWork& work) {
  try {
    if (work.begin_worker) work.begin_worker();
    const int memory = keep_said ? KeepSaid() : -1;
    std::string pending;
    while (std::optional<Request> request = NextRequest(channel, pending)) {
      if (request->index >= jobs) break;
      std::string reply;
      try {
        reply = work.run(request->index, request->others_wrote);
      } catch (const EndingSignal& signal) {
        if (work.end_by_signal) work.end_by_signal();
        _exit(128 + signal.number);
      }
      const std::string said = memory >= 0 ? TakeSaid(memory) : "";
      if (!SendAll(channel, Frame(said, reply))) break;
    }
  } catch (...) {
    // As an exception nobody catches would end it, but never in the parent's code.
    std::abort();
  }
  LeaveMarkers();
  _exit(0);
}

}  // namespace halfcell::platform::pool
