// The one failure of halfcell-report: what went wrong with a survey or an output, as one
// printable line that the run says after the tool's name; the survey is then left out and the
// run ends with status 1. Every stage throws it. The conversion core and the file service fail
// with ground's Failure (ground/errors.h), which the report meets where it calls them and
// carries on as a ReportError naming the file, the error number and its standard message.
// The run answers any other std::exception, which only a library throws (out of memory), as
// it answers this one; an ending signal is no failure and travels as platform::EndingSignal.
#pragma once

#include <stdexcept>

namespace halfcell::report {

struct ReportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace halfcell::report
