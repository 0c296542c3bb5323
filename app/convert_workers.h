// The worker pool of halfcell convert -j N, on the pool of platform/worker_pool.h: processes,
// since a conversion works on program-wide records. Every directory the outputs go to is swept
// once, here, before the first worker starts, so that no worker makes a pass over a directory
// for each file it converts, and all of them again after a worker was lost in the middle of a
// file. A worker hands each result back as one line; one that had an ending signal discards
// its private files before it ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/convert_options.h"
#include "app/convert_report.h"

namespace halfcell::convert {

using ConvertOneRoutine = std::function<Result(const Survey&)>;
using ReportRoutine = std::function<void(const Survey&, const Result&)>;

using SerialisesRoutine = std::function<bool(const std::string& directory)>;

// The workers to use for `jobs` asked: one where a directory the files are read from or
// written to lies on a file system that serialises its requests (each directory looked at
// once), since more would only queue on it; else `jobs`.
int WorkersFor(const std::vector<Survey>& surveys, int jobs, const SerialisesRoutine& serialises);

// Results come in any order; they are reported in the order the files were named.
void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs,
                      const ConvertOneRoutine& convert, const ReportRoutine& report);

}  // namespace halfcell::convert
