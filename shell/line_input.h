// Line input with editing keys, and the listing of the current directory's survey files.
#pragma once

#include <string>
#include <string_view>

namespace halfcell {

// Writes the prompt, "?" and a blank, lets the user edit one line and returns its one field.
std::string PromptLine(std::string_view prompt);

// The path line, the matching names four entries to a row, and the free-space row. Raises 53
// after the path line when nothing matches.
void ListFiles(std::string_view pattern);

}  // namespace halfcell
