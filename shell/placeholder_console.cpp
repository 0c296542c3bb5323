// Placeholder until line input lands; delete this file when shell/prompt_line.cpp exists.
#include <cstdlib>

#include "shell/line_input.h"

namespace halfcell {
std::string PromptLine(std::string_view) { std::abort(); }
}  // namespace halfcell
