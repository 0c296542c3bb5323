// The worker pool of halfcell convert -j N: up to N processes, since a conversion works on
// program-wide records, each forked once and given one file after another over a socket of its
// own. Every directory the outputs go to is swept once, here, before the first worker starts,
// so that no worker makes a pass over a directory for each file it converts. Two files with the
// same outputs (the same directory, names equal but for letter case) never run at once, and the
// later one is started only when the earlier has ended, so that it wins as it would one after
// the other. A worker hands each result back as one line; one that dies in the middle of a
// file (a signal, a crash) makes that file a failure, its leftovers are swept, and a fresh
// worker takes its place. Where no worker can be started, the file is converted in this
// process. A signal that ends the run stops every worker before it goes on: one that had the
// signal too ends by itself, without a private file left, and the others get it from here.
#pragma once

#include <functional>
#include <vector>

#include "app/convert_options.h"
#include "app/convert_report.h"

namespace halfcell::convert {

using ConvertOneRoutine = std::function<Result(const Survey&)>;
using ReportRoutine = std::function<void(const Survey&, const Result&)>;

// Results come in any order; they are reported in the order the files were named.
void ConvertInWorkers(const std::vector<Survey>& surveys, int jobs,
                      const ConvertOneRoutine& convert, const ReportRoutine& report);

}  // namespace halfcell::convert
