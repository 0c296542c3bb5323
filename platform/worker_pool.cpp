#include "platform/worker_pool.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "ground/ascii.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "platform/worker_pool_channel.h"

namespace halfcell::platform {
namespace {

using pool::SendAll;

// Who wrote a job's names: the workers are numbered from 1 as they are forked, and this is the
// parent, which does a job itself where no worker can be started.
constexpr int kThisProcess = 0;

// How long a run cut short by a signal lets its workers end by themselves. One that had the
// signal unwinds at its next check, within milliseconds; one that had none finishes its job.
constexpr int kGraceMilliseconds = 2000;

// A frame's sizes are our own worker's, but a worker gone wrong must not make the parent
// reserve without bound.
constexpr std::size_t kMostFrameBytes = std::size_t{1} << 32;

struct Worker {
  pid_t pid;
  int channel;
  int id;                          // never that of an earlier worker
  std::optional<std::size_t> job;  // the one it works on now
  std::string received;
  bool fresh = true;  // has not yet taken a request
};

// A worker's exit `status` as the reason its job was lost. No error number fits: it says what
// happened to the worker instead.
std::string LostBy(int status) {
  return WIFSIGNALED(status) ? "its worker was ended by signal " + std::to_string(WTERMSIG(status))
                             : "its worker ended without a result";
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class Pool {
 public:
  Pool(const PoolSetup& setup, const PoolWork& work)
      : keys_(setup.keys),
        limit_(std::min<std::size_t>(static_cast<std::size_t>(std::max(setup.workers, 1)),
                                     setup.keys.size())),
        keep_said_(setup.keep_said),
        work_(work) {}

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Run(const TakeResult& take) {
    try {
      while (taken_ < keys_.size()) {
        Dispatch();
        if (Busy()) {
          Await();
        } else if (next_ < keys_.size()) {
          DoHere();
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
                       [](const Worker& worker) { return worker.job.has_value(); });
  }

  bool OthersWrote(std::size_t index, int id) const {
    auto writer = last_writer_.find(keys_[index]);
    return writer != last_writer_.end() && writer->second != id;
  }

  // No worker could be started: the next job is done here, and says its lines itself.
  void DoHere() {
    const std::size_t index = next_++;
    const bool others_wrote = OthersWrote(index, kThisProcess);
    last_writer_[keys_[index]] = kThisProcess;
    finished_[index] = WorkerResult{"", work_.run(index, others_wrote), ""};
  }

  // Hands out jobs in their order while the next one's outputs are free.
  void Dispatch() {
    while (next_ < keys_.size() && running_.count(keys_[next_]) == 0) {
      auto idle = std::find_if(workers_.begin(), workers_.end(),
                               [](const Worker& worker) { return !worker.job; });
      if (idle == workers_.end()) {
        if (workers_.size() >= limit_ || !Start()) return;
        idle = workers_.end() - 1;
      }
      const std::size_t index = next_;
      const std::string request =
          std::to_string(index) + ' ' + (OthersWrote(index, idle->id) ? "1" : "0") + '\n';
      if (!SendAll(idle->channel, request)) {
        // It died before taking the job; one that never took any says no worker can start.
        if (idle->fresh) may_start_ = false;
        Bury(static_cast<std::size_t>(idle - workers_.begin()));
        continue;
      }
      idle->fresh = false;
      idle->job = index;
      running_.insert(keys_[index]);
      last_writer_[keys_[index]] = idle->id;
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
      pool::ServeRequests(ends[1], keys_.size(), keep_said_, work_);
    }
    close(ends[1]);
    workers_.push_back({pid, ends[0], ++last_id_, std::nullopt, "", true});
    return true;
  }

  // Waits until a worker hands back a result or ends.
  void Await() {
    CheckEndingSignal();
    std::vector<pollfd> fds;
    for (const Worker& worker : workers_) fds.push_back({worker.channel, POLLIN, 0});
    if (poll(fds.data(), fds.size(), pool::kSignalLookMilliseconds) <= 0) return;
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
    if (!worker.job || std::sscanf(head.c_str(), "%zu %zu%c", &said, &reply, &extra) != 2 ||
        said > kMostFrameBytes || reply > kMostFrameBytes) {
      return Distrust(at);
    }
    if (worker.received.size() - end - 1 < said + reply) return;
    WorkerResult result;
    result.said = worker.received.substr(end + 1, said);
    result.reply = worker.received.substr(end + 1 + said, reply);
    worker.received.clear();
    if (work_.trusted && !work_.trusted(*result.reply)) return Distrust(at);
    Finish(*worker.job, std::move(result));
    worker.job.reset();
  }

  // Not the pool's own words: the worker is not to be trusted with another job.
  void Distrust(std::size_t at) {
    kill(workers_[at].pid, SIGKILL);
    Bury(at);
  }

  void Finish(std::size_t index, WorkerResult result) {
    running_.erase(keys_[index]);
    finished_[index] = std::move(result);
  }

  // Reaps a worker whose channel has ended. One that died in the middle of a job makes it
  // that job's loss, and what it left half written is swept at once, as its directory's next
  // run would have found it.
  void Bury(std::size_t at) {
    Worker worker = std::move(workers_[at]);
    workers_.erase(workers_.begin() + static_cast<long>(at));
    close(worker.channel);
    const int status = Reap(worker.pid);
    if (!worker.job) return;
    WorkerResult lost;
    lost.lost = LostBy(status);
    Finish(*worker.job, std::move(lost));
    ForgetSweeps();
    if (work_.sweep_lost) work_.sweep_lost(*worker.job);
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
      Reap(worker.pid);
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

  const std::vector<std::string>& keys_;
  const std::size_t limit_;
  const bool keep_said_;
  const PoolWork& work_;
  std::vector<Worker> workers_;
  int last_id_ = kThisProcess;
  bool may_start_ = true;
  std::set<std::string> running_;
  std::map<std::string, int> last_writer_;  // by key: who wrote those names last
  std::map<std::size_t, WorkerResult> finished_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

// A directory's key: its device and inode where it can be looked at, its path where not.
std::string DirectoryKey(const std::string& directory,
                         const std::function<std::string(const std::string&)>& disk_path) {
  struct stat info;
  const std::string path = disk_path(directory.empty() ? "." : directory);
  if (stat(path.c_str(), &info) != 0) return directory;
  return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + '/';
}

}  // namespace

std::string DirectoryPart(const std::string& output_base) {
  const std::size_t slash = output_base.rfind('/');
  return slash == std::string::npos ? "" : output_base.substr(0, slash + 1);
}

std::vector<OutputKey> OutputKeys(const std::vector<std::string>& output_bases,
                                  const std::function<std::string(const std::string&)>& disk_path) {
  std::map<std::string, std::string> directories;
  std::vector<OutputKey> keys;
  for (const std::string& base : output_bases) {
    const std::string directory = DirectoryPart(base);
    auto known = directories.find(directory);
    if (known == directories.end()) {
      known = directories.emplace(directory, DirectoryKey(directory, disk_path)).first;
    }
    keys.push_back({known->second, known->second + AsciiUpper(base.substr(directory.size()))});
  }
  return keys;
}

void RunInWorkers(const PoolSetup& setup, const PoolWork& work, const TakeResult& take) {
  Pool pool(setup, work);
  pool.Run(take);
}

}  // namespace halfcell::platform
