#include "app/convert_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "ground/ascii.h"
#include "platform/run_end.h"
#include "shell/failure.h"

namespace halfcell::convert {
namespace {

// A worker's result travels to the parent as one line of fields.
std::string Encode(const Result& r) {
  std::ostringstream out;
  char minimum[32];
  char maximum[32];
  std::snprintf(minimum, sizeof minimum, "%.9g", r.minimum);
  std::snprintf(maximum, sizeof maximum, "%.9g", r.maximum);
  out << r.converted << ' ' << r.nx << ' ' << r.ny << ' ' << r.readings << ' ' << minimum << ' '
      << maximum << ' ' << r.number << ' ' << r.line << ' ' << r.where << '\n';
  return out.str();
}

std::optional<Result> Decode(const std::string& text) {
  std::istringstream in(text);
  Result r;
  std::string minimum;
  std::string maximum;
  if (!(in >> r.converted >> r.nx >> r.ny >> r.readings >> minimum >> maximum >> r.number >>
        r.line)) {
    return std::nullopt;
  }
  r.minimum = std::strtof(minimum.c_str(), nullptr);
  r.maximum = std::strtof(maximum.c_str(), nullptr);
  in >> r.where;
  return r;
}

std::string OutputKey(const Survey& survey) { return platform::AsciiUpper(survey.output_base); }

struct Worker {
  pid_t pid;
  int pipe;
  std::size_t index;
  std::string received;
};

// Reaps one worker that has ended and gives its result; a worker that died without a result
// (a signal, a crash) reports the failure as one of the file's.
std::pair<std::size_t, Result> Reap(std::vector<Worker>& workers) {
  for (;;) {
    std::vector<pollfd> fds;
    for (const Worker& worker : workers) fds.push_back({worker.pipe, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      platform::CheckEndingSignal();
      continue;
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& worker = workers[i];
      char buffer[512];
      const ssize_t got = read(worker.pipe, buffer, sizeof buffer);
      if (got > 0) {
        worker.received.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      close(worker.pipe);
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::optional<Result> result = Decode(worker.received);
      const std::size_t index = worker.index;
      workers.erase(workers.begin() + static_cast<long>(i));
      if (!result) {
        // No error number fits: say what happened to the worker instead.
        Result lost;
        lost.lost = WIFSIGNALED(status)
                        ? "its worker was ended by signal " + std::to_string(WTERMSIG(status))
                        : "its worker ended without a result";
        result = lost;
      }
      return {index, *result};
    }
  }
}

void StopWorkers(std::vector<Worker>& workers) {
  for (const Worker& worker : workers) kill(worker.pid, SIGTERM);
  for (const Worker& worker : workers) {
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(worker.pipe);
  }
  workers.clear();
}

}  // namespace

void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs,
                      const ConvertOneRoutine& convert, Reporter& reporter) {
  std::vector<Worker> workers;
  std::map<std::size_t, Result> finished;
  std::set<std::string> running_outputs;
  std::size_t next = 0;
  std::size_t reported = 0;
  try {
    while (reported < surveys.size()) {
      while (next < surveys.size() && static_cast<int>(workers.size()) < jobs &&
             running_outputs.count(OutputKey(surveys[next])) == 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) break;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid < 0) {
          close(ends[0]);
          close(ends[1]);
          break;
        }
        if (pid == 0) {
          close(ends[0]);
          std::string line;
          try {
            line = Encode(convert(surveys[next]));
          } catch (const platform::EndingSignal& signal) {
            DiscardAllFiles();
            _exit(128 + signal.number);
          }
          const char* at = line.data();
          std::size_t left = line.size();
          while (left > 0) {
            const ssize_t put = write(ends[1], at, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            at += put;
            left -= static_cast<std::size_t>(put);
          }
          _exit(0);
        }
        close(ends[1]);
        workers.push_back({pid, ends[0], next, ""});
        running_outputs.insert(OutputKey(surveys[next]));
        ++next;
      }
      if (workers.empty() && next < surveys.size()) {
        // No worker could be started: this one is converted here.
        finished[next] = convert(surveys[next]);
        ++next;
      } else if (!workers.empty()) {
        auto [index, result] = Reap(workers);
        running_outputs.erase(OutputKey(surveys[index]));
        finished[index] = result;
      }
      for (auto it = finished.find(reported); it != finished.end(); it = finished.find(reported)) {
        reporter.Report(surveys[reported], it->second);
        finished.erase(it);
        ++reported;
      }
    }
  } catch (const platform::EndingSignal&) {
    StopWorkers(workers);
    throw;
  }
}

}  // namespace halfcell::convert
