// The worker pool of halfcell convert -j N: each file is converted in a process of its own,
// since a conversion works on program-wide records, at most N at a time. Two files with the
// same outputs never run at once, and the later one is started only when the earlier has
// ended, so that it wins as it would one after the other. A worker hands its result back as
// one line on a pipe; one that dies without it (a signal, a crash) is reported as a failure of
// its file. Where no worker can be started, the file is converted in this process. A signal
// that ends the run stops every worker before it goes on.
#pragma once

#include <functional>
#include <vector>

#include "app/convert_options.h"
#include "app/convert_report.h"

namespace halfcell::convert {

using ConvertOneRoutine = std::function<Result(const Survey&)>;

// Results come in any order; they are reported in the order the files were named.
void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs,
                      const ConvertOneRoutine& convert, Reporter& reporter);

}  // namespace halfcell::convert
