// Placeholder until the listing and option 2 land; delete this file when they exist.
#include <cstdlib>

#include "shell/line_input.h"
#include "survey/convert_existing.h"

namespace halfcell {
void ListFiles(std::string_view) { std::abort(); }
void ConvertExistingFile() { std::abort(); }
}  // namespace halfcell
