// Splitting a complete capture into numbered survey files File_1.raw, File_2.raw, ..., each
// converted as soon as it is written. A survey file and its grid and XYZ files are put in place
// together, synced; a file of those names whose content differs (an earlier transmission's) is
// kept as a numbered backup "File_1.raw.~1~". The capture is deleted only once every survey is
// on the device; a split that fails keeps it whole for `halfcell split`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "grid/convert.h"

namespace halfcell {

class InputFile;

// The logger sends a run of kStartCharacter, the survey data, then kEndCharacter on its own
// (ground/transmission.h). Reception writes kCaptureHead and a line end in place of the run,
// then every later byte; a capture whose first field does not end in the start character is
// refused here.
inline constexpr std::string_view kCaptureHead = "ZZZ";

// Reads the head field; false when it does not end in the start character.
bool CaptureHeadIsValid(InputFile& capture);

// Every survey after the head, each into File_<n>.raw in the current directory and converted,
// with its status lines ("opening file ..." and the conversion's) going to `status`. Returns
// how many surveys were written. Holds the current directory's lock while it writes.
int SplitSurveys(InputFile& capture, const StatusSink& status);

// True from the start of a split until it ends well, so that the reception's error handler
// keeps the capture of a split that fails.
bool SplitInProgress();
// Clears the note; part of the run's one reset (ResetRunState in reception/run_state.h).
void ResetSplit();

// Ends the program when done.
[[noreturn]] void SplitCapture(const std::string& capture_name);

}  // namespace halfcell
