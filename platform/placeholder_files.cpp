// Placeholder until the file service lands; delete this file when platform/files.cpp exists.
#include <cstdlib>

#include "platform/files.h"
#include "shell/line_input.h"
#include "survey/convert_existing.h"

namespace halfcell {
void ListFiles(std::string_view) { std::abort(); }
void ConvertExistingFile() { std::abort(); }
namespace platform {
FileService& Files() { std::abort(); }
void UseFiles(FileService*) {}
}  // namespace platform
}  // namespace halfcell
