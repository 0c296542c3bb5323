// The pool of forked workers behind halfcell convert -j and halfcell-report -j. A worker is a
// process, forked once and given one job after another over a socket of its own, since the
// work keeps program-wide state that is not to be shared by threads. Each job's reply comes
// back whole (with what the worker said on its standard error, where the pool keeps that in
// memory), and the results are taken in the order of the jobs, so that a run reads as one of
// -j 1. Two jobs with the same key (the same outputs) never run at once, and the later one is
// started only once the earlier is done, so that it wins as it would one after the other. A
// worker that dies in the middle of a job makes that job lost, what it left half written is
// swept at once, and a fresh worker takes its place; where no worker can be started, the job
// is done in this process. A signal that ends the run stops every worker before it goes on:
// one that had the signal too ends by itself, the others get it from here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halfcell::platform {

// The directory an output base goes to, as the path spells it ("" for the current one).
std::string DirectoryPart(const std::string& output_base);

// Where a job's outputs go, as the pool tells one job's from another's: the directory by its
// device and inode where it can be looked at (its path where not), the name in upper case.
struct OutputKey {
  std::string directory;
  std::string whole;  // the directory's key and the name
};

// The keys of `output_bases`; `disk_path` gives a directory's path as the system spells it.
std::vector<OutputKey> OutputKeys(const std::vector<std::string>& output_bases,
                                  const std::function<std::string(const std::string&)>& disk_path);

// What one job came to.
struct WorkerResult {
  std::string said;  // its worker's lines of standard error, not yet said
  // What the work returned; nothing where its worker was lost, which `lost` then says.
  std::optional<std::string> reply;
  std::string lost;
};

struct PoolWork {
  // Job `index`'s work, in a worker or here, and its reply. `others_wrote`: another process of
  // the pool has written names of this job's outputs since this one last did.
  std::function<std::string(std::size_t index, bool others_wrote)> run;
  // The first thing in each worker; may be empty.
  std::function<void()> begin_worker;
  // In a worker that an ending signal unwound out of `run`, before it ends; may be empty.
  std::function<void()> end_by_signal;
  // Whether a worker's reply is one `run` writes; one that is not makes the worker one not to
  // trust with another job. Empty: every reply is.
  std::function<bool(const std::string& reply)> trusted;
  // In this process, after a worker was lost in the middle of job `index`: sweeps what it left.
  std::function<void(std::size_t index)> sweep_lost;
};

// Called in the order of the jobs, in this process.
using TakeResult = std::function<void(std::size_t index, const WorkerResult& result)>;

struct PoolSetup {
  std::vector<std::string> keys;  // one a job, OutputKey::whole
  int workers = 1;
  bool keep_said = false;  // each worker's standard error kept in memory and handed back
};

void RunInWorkers(const PoolSetup& setup, const PoolWork& work, const TakeResult& take);

}  // namespace halfcell::platform
