// Menu option 2: list the survey files, ask for a base name, back the survey up, convert it.
#pragma once

#include <string>

namespace halfcell {

[[noreturn]] void ConvertExistingFile();

// Option 2's work once the base name is known, also halfcell convert's for each file: the name
// checked, the backup <output_base>.$$$ made (unless `backup` is false), then the conversion
// into <output_base>.grd and <output_base>.dat. Returns when the conversion does (while
// ConvertOnlyFlag is 0); a failure goes to HandleFailure like any other.
void ConvertNamedSurvey(const std::string& base, const std::string& output_base, bool backup);

}  // namespace halfcell
