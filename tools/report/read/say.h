// The lines the report tool writes on standard error: each starts with the tool's name, so
// that they read apart from a shell's or another program's. The text must be printable already.
#pragma once

#include <string>

namespace halfcell::report {

void Say(const std::string& text);

}  // namespace halfcell::report
