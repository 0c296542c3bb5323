// What passes between the pool of platform/worker_pool.h and its workers, for its two halves
// only: a request is a line of the job's place and whether others wrote its outputs' names; a
// reply is a line of two sizes, then what the worker said and what the job returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/worker_pool.h"

namespace halfcell::platform::pool {

// A signal interrupts a poll it comes during, but not one it came just before: a wait looks at
// the notes before it starts and again this often.
inline constexpr int kSignalLookMilliseconds = 250;

struct Request {
  std::size_t index;
  bool others_wrote;
};

// Sockets rather than pipes: a send to a worker that has died fails with EPIPE instead of
// raising SIGPIPE in the parent.
bool SendAll(int channel, const std::string& text);

// The life of a worker: one job after another until the parent closes the channel. Nothing of
// it returns into the parent's code.
[[noreturn]] void ServeRequests(int channel, std::size_t jobs, bool keep_said,
                                const PoolWork& work);

}  // namespace halfcell::platform::pool
