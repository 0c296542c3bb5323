#include "tools/report/page_workers.h"

#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "ground/ascii.h"
#include "platform/files.h"
#include "platform/run_end.h"

namespace halfcell::report {
namespace {

// A signal interrupts a poll it comes during, but not one it came just before: a wait looks at
// the notes before it starts and again this often.
constexpr int kSignalLookMilliseconds = 250;

// How long a run cut short by a signal lets its workers end by themselves. One that had the
// signal unwinds at its next write, within milliseconds; one that had none finishes its page.
constexpr int kGraceMilliseconds = 2000;

// A frame's sizes are our own worker's, but a worker gone wrong must not make the parent
// reserve without bound.
constexpr std::size_t kMostFrameBytes = std::size_t{1} << 32;

// Sockets rather than pipes: a send to a worker that has died fails with EPIPE instead of
// raising SIGPIPE in the parent.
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

std::string DirectoryPart(const std::string& output_base) {
  const std::size_t slash = output_base.rfind('/');
  return slash == std::string::npos ? "" : output_base.substr(0, slash + 1);
}

// Survey `index` from the parent; nothing when it has closed the channel. An ending signal
// while waiting ends the worker.
std::optional<std::size_t> NextRequest(int channel, std::string& pending) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::size_t index = 0;
      const int fields = std::sscanf(pending.c_str(), "%zu", &index);
      pending.erase(0, end + 1);
      if (fields != 1) return std::nullopt;
      return index;
    }
    if (const int number = platform::EndingSignalNumber()) _exit(128 + number);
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

// The life of a worker: one survey after another until the parent closes the channel. Nothing
// of it returns into the parent's code.
[[noreturn]] void ServeRequests(int channel, std::size_t surveys, const SurveyWork& work) {
  try {
    const int memory = memfd_create("halfcell-report-said", MFD_CLOEXEC);
    if (memory >= 0) dup2(memory, STDERR_FILENO);
    std::string pending;
    while (std::optional<std::size_t> index = NextRequest(channel, pending)) {
      if (*index >= surveys) break;
      std::string reply;
      try {
        reply = work(*index);
      } catch (const platform::EndingSignal& signal) {
        // What was in progress has discarded itself as the work unwound.
        _exit(128 + signal.number);
      }
      const std::string said = memory >= 0 ? TakeSaid(memory) : "";
      std::string message = std::to_string(said.size());
      message += ' ';
      message += std::to_string(reply.size());
      message += '\n';
      message += said;
      message += reply;
      if (!SendAll(channel, message)) break;
    }
  } catch (...) {
    // As an exception nobody catches would end it, but never in the parent's code.
    std::abort();
  }
  platform::LeaveMarkers();
  _exit(0);
}

struct Worker {
  pid_t pid;
  int channel;
  std::optional<std::size_t> survey;  // the one it works on now
  std::string received;
  bool fresh = true;  // has not yet taken a request
};

class Pool {
 public:
  Pool(const std::vector<std::string>& outputs, int jobs, const SurveyWork& work)
      : outputs_(outputs),
        limit_(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), outputs.size())),
        work_(work) {
    std::map<std::string, std::string> directories;
    for (const std::string& output : outputs_) {
      const std::string directory = DirectoryPart(output);
      auto [known, inserted] = directories.try_emplace(directory, directory);
      if (inserted) {
        struct stat info;
        if (stat(directory.empty() ? "." : directory.c_str(), &info) == 0) {
          known->second = std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + '/';
        }
      }
      keys_.push_back(known->second + platform::AsciiUpper(output.substr(directory.size())));
    }
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Run(const TakeResult& take) {
    try {
      while (taken_ < outputs_.size()) {
        Dispatch();
        if (Busy()) {
          Await();
        } else if (next_ < outputs_.size()) {
          // No worker could be started: this one is done here, and says its lines itself.
          const std::size_t index = next_++;
          finished_[index] = WorkerResult{"", work_(index), ""};
        }
        for (auto it = finished_.find(taken_); it != finished_.end(); it = finished_.find(taken_)) {
          take(taken_, it->second);
          finished_.erase(it);
          ++taken_;
        }
      }
    } catch (...) {
      Stop(true);
      throw;
    }
    Stop(false);
  }

 private:
  bool Busy() const {
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const Worker& worker) { return worker.survey.has_value(); });
  }

  // Hands out surveys in their order while the next one's outputs are free.
  void Dispatch() {
    while (next_ < outputs_.size() && running_.count(keys_[next_]) == 0) {
      auto idle = std::find_if(workers_.begin(), workers_.end(),
                               [](const Worker& worker) { return !worker.survey; });
      if (idle == workers_.end()) {
        if (workers_.size() >= limit_ || !Start()) return;
        idle = workers_.end() - 1;
      }
      if (!SendAll(idle->channel, std::to_string(next_) + '\n')) {
        // It died before taking the survey; one that never took any says none can start.
        if (idle->fresh) may_start_ = false;
        Bury(static_cast<std::size_t>(idle - workers_.begin()));
        continue;
      }
      idle->fresh = false;
      idle->survey = next_;
      running_.insert(keys_[next_]);
      ++next_;
    }
  }

  bool Start() {
    if (!may_start_) return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
    if (pid == 0) {
      close(ends[0]);
      // The others' channels end when the parent closes them, not when this worker does.
      for (const Worker& worker : workers_) close(worker.channel);
      ServeRequests(ends[1], outputs_.size(), work_);
    }
    close(ends[1]);
    workers_.push_back({pid, ends[0], std::nullopt, "", true});
    return true;
  }

  // Waits until a worker hands back a result or ends.
  void Await() {
    platform::CheckEndingSignal();
    std::vector<pollfd> fds;
    for (const Worker& worker : workers_) fds.push_back({worker.channel, POLLIN, 0});
    if (poll(fds.data(), fds.size(), kSignalLookMilliseconds) <= 0) return;
    // From the end, so that burying one leaves the places of those still to look at.
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents != 0) Receive(i);
    }
  }

  void Receive(std::size_t at) {
    Worker& worker = workers_[at];
    char buffer[65536];
    const ssize_t got = read(worker.channel, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) return Bury(at);
    worker.received.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = worker.received.find('\n');
    if (end == std::string::npos) return;
    std::size_t said = 0;
    std::size_t reply = 0;
    char extra = 0;
    const std::string head = worker.received.substr(0, end);
    if (!worker.survey || std::sscanf(head.c_str(), "%zu %zu%c", &said, &reply, &extra) != 2 ||
        said > kMostFrameBytes || reply > kMostFrameBytes) {
      // Not the pool's own words: the worker is not to be trusted with another survey.
      kill(worker.pid, SIGKILL);
      return Bury(at);
    }
    if (worker.received.size() - end - 1 < said + reply) return;
    WorkerResult result;
    result.said = worker.received.substr(end + 1, said);
    result.reply = worker.received.substr(end + 1 + said, reply);
    worker.received.clear();
    Finish(*worker.survey, std::move(result));
    worker.survey.reset();
  }

  void Finish(std::size_t index, WorkerResult result) {
    running_.erase(keys_[index]);
    finished_[index] = std::move(result);
  }

  // Reaps a worker whose channel has ended. One that died in the middle of a survey makes it
  // that survey's failure, and what it left half written is swept at once.
  void Bury(std::size_t at) {
    Worker worker = std::move(workers_[at]);
    workers_.erase(workers_.begin() + static_cast<long>(at));
    close(worker.channel);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!worker.survey) return;
    WorkerResult lost;
    lost.lost = WIFSIGNALED(status)
                    ? "its worker was ended by signal " + std::to_string(WTERMSIG(status))
                    : "its worker ended without a result";
    Finish(*worker.survey, std::move(lost));
    platform::ForgetSweeps();
    platform::DiskNamedFiles().SweepDirectory(outputs_[*worker.survey]);
  }

  // Ends every worker, leaving none behind: an idle one as its channel ends. When the run is
  // cut short by a signal, a worker that had it too (a terminal's break key reaches the whole
  // group) is unwinding already, and a second signal would end it at once, in the middle of
  // its outputs; so only one still at work after a grace gets the signal from here.
  void Stop(bool cut_short) noexcept {
    for (const Worker& worker : workers_) shutdown(worker.channel, SHUT_WR);
    if (cut_short) {
      const std::vector<bool> ended = AwaitEnds(kGraceMilliseconds);
      for (std::size_t i = 0; i < workers_.size(); ++i) {
        if (!ended[i]) kill(workers_[i].pid, SIGTERM);
      }
    }
    for (const Worker& worker : workers_) {
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      close(worker.channel);
    }
    workers_.clear();
  }

  // Which workers have ended (their channels say so) within `milliseconds`; what they still
  // send is dropped.
  std::vector<bool> AwaitEnds(int milliseconds) noexcept {
    std::vector<bool> ended(workers_.size(), false);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<std::size_t> at;
      for (std::size_t i = 0; i < workers_.size(); ++i) {
        if (ended[i]) continue;
        fds.push_back({workers_[i].channel, POLLIN, 0});
        at.push_back(i);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (fds.empty() || left.count() <= 0) return ended;
      if (poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1) < 0) continue;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) ended[at[k]] = true;
      }
    }
  }

  const std::vector<std::string>& outputs_;
  const std::size_t limit_;
  const SurveyWork& work_;
  std::vector<std::string> keys_;
  std::vector<Worker> workers_;
  bool may_start_ = true;
  std::set<std::string> running_;
  std::map<std::size_t, WorkerResult> finished_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

long long MemAvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  long long kilobytes = 0;
  std::string unit;
  while (meminfo >> name >> kilobytes >> unit) {
    if (name == "MemAvailable:") return kilobytes * 1024;
  }
  return -1;
}

}  // namespace

void RunInWorkers(const std::vector<std::string>& outputs, int jobs, const SurveyWork& work,
                  const TakeResult& take) {
  Pool pool(outputs, jobs, work);
  pool.Run(take);
}

int JobsFor(int cores, long long available_bytes) {
  int jobs = std::max(cores, 1);
  if (available_bytes >= 0) {
    jobs = static_cast<int>(std::min<long long>(jobs, available_bytes / kPagePeakBytes));
  }
  return std::max(jobs, 1);
}

int DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0
                        ? CPU_COUNT(&set)
                        : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return JobsFor(cores, MemAvailableBytes());
}

}  // namespace halfcell::report
