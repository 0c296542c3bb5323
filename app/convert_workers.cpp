#include "app/convert_workers.h"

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
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/convert_workers_message.h"
#include "ground/ascii.h"
#include "ground/failure.h"
#include "platform/directory_lock.h"
#include "platform/files.h"
#include "platform/name_encoding.h"
#include "platform/run_end.h"

namespace halfcell::convert {
namespace {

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

// The directory a file's outputs go to, as the path spells it ("" for the current one).
std::string DirectoryPart(const std::string& output_base) {
  const std::size_t slash = output_base.rfind('/');
  return slash == std::string::npos ? "" : output_base.substr(0, slash + 1);
}

// Who wrote a file's names, for the pool: the workers are numbered from 1 as they are forked,
// and this is the parent, which converts a file itself where no worker can be started.
constexpr int kThisProcess = 0;

// A signal interrupts a poll it comes during, but not one it came just before: a wait looks at
// the notes before it starts and again this often.
constexpr int kSignalLookMilliseconds = 250;

// How long a run cut short by a signal lets its workers end by themselves. One that had the
// signal unwinds at its next check, within milliseconds; one that had none finishes its file.
constexpr int kGraceMilliseconds = 2000;

// One request: the file by its place in the list, and whether another process of the pool has
// written names of its outputs, which this worker's case index has not seen.
struct Request {
  std::size_t index;
  bool refresh;
};

// Waits for the parent's next request; nothing when the parent has closed the channel. An
// ending signal while waiting ends the worker.
std::optional<Request> NextRequest(int channel, std::string& pending) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      Request request{};
      int refresh = 0;
      const int fields = std::sscanf(pending.c_str(), "%zu %d", &request.index, &refresh);
      pending.erase(0, end + 1);
      if (fields != 2) return std::nullopt;
      request.refresh = refresh != 0;
      return request;
    }
    if (const int number = platform::EndingSignalNumber()) _exit(128 + number);
    pollfd wait{channel, POLLIN, 0};
    if (poll(&wait, 1, kSignalLookMilliseconds) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(channel, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

// The life of a worker: one file after another until the parent closes the channel. Nothing
// of it returns into the parent's code.
[[noreturn]] void ServeRequests(int channel, const std::vector<Survey>& surveys,
                                const ConvertOneRoutine& convert) {
  try {
    // The others of the pool write only other files' names; the parent says when not.
    platform::KeepCaseIndexes();
    std::string pending;
    while (std::optional<Request> request = NextRequest(channel, pending)) {
      if (request->index >= surveys.size()) break;
      if (request->refresh) platform::ForgetCaseIndexes();
      std::string line;
      try {
        line = EncodeResult(convert(surveys[request->index]));
      } catch (const platform::EndingSignal& signal) {
        DiscardAllFiles();
        _exit(128 + signal.number);
      }
      if (!SendAll(channel, line)) break;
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
  int id;                             // never that of an earlier worker
  std::optional<std::size_t> survey;  // the file it converts now
  std::string received;
  bool fresh = true;  // has not yet taken a request
};

class Pool {
 public:
  Pool(const std::vector<Survey>& surveys, int jobs, const ConvertOneRoutine& convert)
      : surveys_(surveys),
        limit_(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), surveys.size())),
        convert_(convert) {
    std::map<std::string, std::string> directories;
    std::set<std::string> swept;
    for (const Survey& survey : surveys_) {
      const std::string directory = DirectoryPart(survey.output_base);
      auto [known, inserted] = directories.try_emplace(directory, directory);
      if (inserted) {
        struct stat info;
        const std::string path = directory.empty() ? "." : directory;
        const std::string on_disk =
            platform::LocaleNamesAreUtf8() ? platform::DiskNameOf(path) : path;
        if (stat(on_disk.c_str(), &info) == 0) {
          known->second = std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + '/';
        }
      }
      keys_.push_back(known->second +
                      platform::AsciiUpper(survey.output_base.substr(directory.size())));
      // A name the conversion refuses at once never reaches its directory.
      if (survey.representable && swept.insert(known->second).second) {
        sweep_near_.push_back(survey.output_base);
      }
    }
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Run(const ReportRoutine& report) {
    try {
      Sweep();
      while (reported_ < surveys_.size()) {
        Dispatch();
        if (Busy()) {
          Await();
        } else if (next_ < surveys_.size()) {
          // No worker could be started: this one is converted here.
          const std::size_t index = next_++;
          if (NeedsRefresh(index, kThisProcess)) platform::ForgetCaseIndexes();
          last_writer_[keys_[index]] = kThisProcess;
          finished_[index] = convert_(surveys_[index]);
        }
        for (auto it = finished_.find(reported_); it != finished_.end();
             it = finished_.find(reported_)) {
          report(surveys_[reported_], it->second);
          finished_.erase(it);
          ++reported_;
        }
      }
    } catch (...) {
      Stop(true);
      throw;
    }
    Stop(false);
  }

 private:
  // Each directory once, under its lock as every conversion takes it, before any worker is
  // forked: the workers are born knowing it was swept and what it holds.
  void Sweep() {
    for (const std::string& near : sweep_near_) {
      platform::DirectoryLock::LockAndRecover(near, platform::DirectoryLock::Use::kConversion);
    }
  }

  bool Busy() const {
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const Worker& worker) { return worker.survey.has_value(); });
  }

  bool NeedsRefresh(std::size_t index, int id) const {
    auto writer = last_writer_.find(keys_[index]);
    return writer != last_writer_.end() && writer->second != id;
  }

  // Hands out files in their order while the next one's outputs are free.
  void Dispatch() {
    while (next_ < surveys_.size() && running_.count(keys_[next_]) == 0) {
      auto idle = std::find_if(workers_.begin(), workers_.end(),
                               [](const Worker& worker) { return !worker.survey; });
      if (idle == workers_.end()) {
        if (workers_.size() >= limit_ || !Start()) return;
        idle = workers_.end() - 1;
      }
      const std::size_t index = next_;
      const std::string request =
          std::to_string(index) + ' ' + (NeedsRefresh(index, idle->id) ? "1" : "0") + '\n';
      if (!SendAll(idle->channel, request)) {
        // It died before taking the file; one that never took any says no worker can start.
        if (idle->fresh) may_start_ = false;
        Bury(idle - workers_.begin());
        continue;
      }
      idle->fresh = false;
      idle->survey = index;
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
      ServeRequests(ends[1], surveys_, convert_);
    }
    close(ends[1]);
    workers_.push_back({pid, ends[0], ++last_id_, std::nullopt, "", true});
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
    char buffer[512];
    const ssize_t got = read(worker.channel, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) return Bury(at);
    worker.received.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = worker.received.find('\n'); end != std::string::npos;
         end = worker.received.find('\n')) {
      std::optional<Result> result = DecodeResult(worker.received.substr(0, end));
      worker.received.erase(0, end + 1);
      if (!result || !worker.survey) {
        // Not the pool's own words: the worker is not to be trusted with another file.
        kill(worker.pid, SIGKILL);
        return Bury(at);
      }
      Finish(*worker.survey, *result);
      worker.survey.reset();
    }
  }

  void Finish(std::size_t index, const Result& result) {
    running_.erase(keys_[index]);
    finished_[index] = result;
  }

  // Reaps a worker whose channel has ended. One that died in the middle of a file reports it
  // as that file's failure, and what it left half done is swept at once, as its directory's
  // next conversion would have found it.
  void Bury(std::size_t at) {
    Worker worker = std::move(workers_[at]);
    workers_.erase(workers_.begin() + static_cast<long>(at));
    close(worker.channel);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!worker.survey) return;
    // No error number fits: say what happened to the worker instead.
    Result lost;
    lost.lost = WIFSIGNALED(status)
                    ? "its worker was ended by signal " + std::to_string(WTERMSIG(status))
                    : "its worker ended without a result";
    Finish(*worker.survey, lost);
    platform::ForgetSweeps();
    Sweep();
  }

  // Ends every worker, leaving none behind: an idle one as its channel ends. When the run is
  // cut short by a signal, a worker that had it too (a terminal's break key reaches the whole
  // group) is unwinding already, and a second signal would end it at once, in the middle of
  // its files; so only one still at work after a grace gets the signal from here.
  void Stop(bool cut_short) noexcept {
    for (const Worker& worker : workers_) shutdown(worker.channel, SHUT_WR);
    if (cut_short) {
      std::vector<bool> ended = AwaitEnds(kGraceMilliseconds);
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
        char buffer[512];
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) ended[at[k]] = true;
      }
    }
  }

  const std::vector<Survey>& surveys_;
  const std::size_t limit_;
  const ConvertOneRoutine& convert_;
  std::vector<std::string> keys_;
  std::vector<std::string> sweep_near_;
  std::vector<Worker> workers_;
  int last_id_ = kThisProcess;
  bool may_start_ = true;
  std::set<std::string> running_;
  std::map<std::string, int> last_writer_;  // by output key: who wrote those names last
  std::map<std::size_t, Result> finished_;
  std::size_t next_ = 0;
  std::size_t reported_ = 0;
};

}  // namespace

void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs,
                      const ConvertOneRoutine& convert, const ReportRoutine& report) {
  Pool pool(surveys, jobs, convert);
  pool.Run(report);
}

}  // namespace halfcell::convert
