// Until the shared file service is in the tree, the reception tests install their own through the
// same entry points, and stand in for the rest of the file-service placeholder so that it is
// never linked. Remove this file once platform/files.cpp provides them.
#include <cstdlib>

#include "platform/files.h"
#include "shell/line_input.h"
#include "survey/convert_existing.h"

namespace halfcell {
void ListFiles(std::string_view) { std::abort(); }
void ConvertExistingFile() { std::abort(); }
namespace platform {
namespace {
FileService* installed = nullptr;
}
FileService& Files() {
  if (installed == nullptr) std::abort();
  return *installed;
}
void UseFiles(FileService* files) { installed = files; }
}  // namespace platform
}  // namespace halfcell
