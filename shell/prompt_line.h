// The prompted line input: a prompt, one line edited with the editing keys, one field back.
#pragma once

#include <string>
#include <string_view>

namespace halfcell {

// Writes the prompt, "?" and a blank, lets the user edit one line and returns its one field.
std::string PromptLine(std::string_view prompt);

}  // namespace halfcell
