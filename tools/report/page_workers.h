// The worker pool of halfcell-report -j N. The libraries that read grids and draw pages keep
// state of their own that is not to be shared by threads of one process, so each worker is a
// process, forked once and given one survey after another over a socket of its own. A worker's
// standard error goes into memory (no file in any directory) and comes back with its result,
// and the parent says it and takes the result in the order the files were given, so that a run
// reads as one of -j 1. Two surveys whose outputs have the same names never run at once, and
// the later starts only once the earlier is done, so that it wins as it would one after the
// other. A worker that dies in the middle of a survey makes that survey a failure, what it left
// half written is swept at once, and a fresh worker takes its place; where no worker can be
// started, the survey is done in this process. A signal that ends the run stops every worker
// before it goes on: one that had the signal too ends by itself and discards its outputs, the
// others get it from here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halfcell::report {

// What one survey's work came to.
struct WorkerResult {
  std::string said;  // its lines of standard error, not yet said
  // What the work returned; nothing where its worker was lost, which `lost` then says.
  std::optional<std::string> reply;
  std::string lost;
};

// Survey `index`'s work, in a worker (or here): its reply.
using SurveyWork = std::function<std::string(std::size_t index)>;
// Called in the order of the surveys, in this process.
using TakeResult = std::function<void(std::size_t index, const WorkerResult& result)>;

// `outputs[i]` is where survey i's outputs go (its name without the extension): it keys the
// surveys that must not run at once, and it is where a lost worker's leftovers are swept.
void RunInWorkers(const std::vector<std::string>& outputs, int jobs, const SurveyWork& work,
                  const TakeResult& take);

// The most memory one page has been seen to take, measured on the largest grid the tool reads
// (4096 by 4096 cells): 565 MiB at its peak, rounded up.
inline constexpr long long kPagePeakBytes = 640LL << 20;

// The workers of -j by default: the cores this process may run on, fewer where the memory
// available now (MemAvailable) would not hold that many pages at kPagePeakBytes; at least one.
int DefaultJobs();

// The pure rule of DefaultJobs: `available_bytes` below zero is unknown.
int JobsFor(int cores, long long available_bytes);

}  // namespace halfcell::report
