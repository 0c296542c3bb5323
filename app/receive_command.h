// halfcell receive: one whole transmission from the logger, received by option 1's own state
// machine, captured, split into File_n.raw and converted, with no full screen: progress and
// failures as lines on standard error, the restarts without a key, and a failure that would
// wait for one ending the run with status 1. --timeout ends a wait for the logger, and a
// transmission that falls silent as long, its capture kept (status 3); --keep-going serves
// transmission after transmission, each in a directory of its own, until a signal ends it (the
// capture in progress kept, outputs in progress discarded).
#pragma once

#include <string>
#include <vector>

namespace halfcell {

inline constexpr int kTimedOutStatus = 3;

int RunReceiveCommand(const std::vector<std::string>& arguments);

// DIR/YYYY-MM-DD_hh_mm_ss for a local time (seconds since the epoch).
std::string TransmissionDirectoryName(const std::string& directory, long long epoch_seconds);

}  // namespace halfcell
