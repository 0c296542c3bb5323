// The run state: the program-wide records of one run, and the one reset that puts them all
// back as a fresh run has them. Each layer keeps its part where the code of that layer reaches
// it without including anything above itself: the failures' active handler and open files
// (FailureRecords, ground/failure.h), the console's screen model, key buffer and traps
// (shell/console_operations.cpp), the conversion's Grid, TokenTable, Counters and
// ConvertOnlyFlag (ConversionRecords, grid/records.h), the split's note (survey/), and the
// reception's state with its serial event (ReceptionState, reception/reception.h); the signal
// notes stay in platform/, where the handlers reach them, and so does the file service's note
// of the directories it has swept. No single struct could hold them all: the core's failures
// and conversion are linked without the reception (the report tool) and reach their parts from
// below. A part is one struct with one instance behind one accessor. The reset sits here, at
// the top of the layers that make up a run, because it is the one place that sees every part;
// a new record goes into its layer's struct and is reset with it, with no line here. The
// program's wiring (the fatal report, the installed services, the reception face, the
// conversion observer) is no record of the run and is left as it is.
#pragma once

namespace halfcell {

// Lets go of the capture file in progress (through the file service that holds it), then puts
// every part back as at program start and forgets the signals noted so far and the directories
// swept. Nothing is closed or written: a file still registered as open is only forgotten.
void ResetRunState();

}  // namespace halfcell
