// Placeholder until the grid conversion lands; delete this file when grid's own sources exist.
#include <cstdlib>

#include "grid/convert.h"

namespace halfcell {
void ConvertSurvey(const std::string&) { std::abort(); }
void WriteGridFiles(const std::string&) { std::abort(); }
}  // namespace halfcell
