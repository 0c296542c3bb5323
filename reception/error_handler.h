// The reception's error handler, armed from the first port prompt to the end of the run.
#pragma once

#include "ground/errors.h"

namespace halfcell {

// Thrown by the reception's handler to abandon all running work and begin port selection
// again; caught only by the reception loop.
struct ReceptionRestart {};

// Returns to have a drive that is not ready retried; restarts the reception (throws
// ReceptionRestart) after an overflow, a full disk or a device error; ends the run otherwise.
void ReceptionErrorHandler(const Failure& failure);

}  // namespace halfcell
