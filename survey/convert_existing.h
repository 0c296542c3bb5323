// Menu option 2: list the survey files, ask for a base name, back the survey up, convert it.
#pragma once

namespace halfcell {

[[noreturn]] void ConvertExistingFile();

}  // namespace halfcell
