/*
 * Runs surveys through the platform's worker pool and chooses how many workers it gets by default.
 * That count starts from the cores and the available memory read from the system, then goes
 * through one rule that makes no system calls.
 */
#include "tools/report/page_workers.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/files.h"

namespace halfcell::report {
namespace {

// Gives -1 when the file cannot be opened or the entry is not found, which JobsFor takes as no
// memory limit.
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
  platform::PoolSetup setup;
  for (const platform::OutputKey& key :
       platform::OutputKeys(outputs, [](const std::string& path) { return path; })) {
    setup.keys.push_back(key.whole);
  }
  setup.workers = jobs;
  setup.keep_said = true;
  platform::PoolWork pool_work;
  pool_work.run = [&](std::size_t index, bool) { return work(index); };
  pool_work.sweep_lost = [&](std::size_t index) {
    platform::DiskNamedFiles().SweepDirectory(outputs[index]);
  };
  platform::RunInWorkers(setup, pool_work, take);
}

int JobsFor(int cores, long long available_bytes) {
  int jobs = std::max(cores, 1);
  if (available_bytes >= 0) {
    // With 8 cores and 2 GiB available, 2048 / 640 gives 3 jobs; with 500 MiB it gives 0, which
    // the return below raises to 1.
    jobs = static_cast<int>(std::min<long long>(jobs, available_bytes / kPagePeakBytes));
  }
  return std::max(jobs, 1);
}

int DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity call fails, the count of online processors stands in; a -1 from sysconf still
  // ends as one job.
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0
                        ? CPU_COUNT(&set)
                        : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return JobsFor(cores, MemAvailableBytes());
}

}  // namespace halfcell::report
