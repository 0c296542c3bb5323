// Until the shared file service is in the tree, these tests install their own through the
// same two entry points. Remove this file once platform/files.cpp provides them.
#include <cstdlib>

#include "platform/files.h"

namespace halfcell::platform {
namespace {
FileService* installed = nullptr;
}
FileService& Files() {
  if (installed == nullptr) std::abort();
  return *installed;
}
void UseFiles(FileService* files) { installed = files; }
}  // namespace halfcell::platform
