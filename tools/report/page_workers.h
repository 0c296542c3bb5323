// The worker pool of halfcell-report -j N, on the pool of platform/worker_pool.h. The
// libraries that read grids and draw pages keep state of their own that is not to be shared by
// threads of one process, hence processes. A worker's standard error goes into memory (no file
// in any directory) and comes back with its result, and the parent says it and takes the
// result in the order the files were given, so that a run reads as one of -j 1. A worker lost
// in the middle of a survey makes that survey a failure, and what it left half written in the
// survey's directory is swept at once. One that had an ending signal discards its outputs as
// its work unwinds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/worker_pool.h"

namespace halfcell::report {

using platform::WorkerResult;

// Survey `index`'s work, in a worker (or here): its reply.
using SurveyWork = std::function<std::string(std::size_t index)>;
// Called in the order of the surveys, in this process.
using platform::TakeResult;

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
