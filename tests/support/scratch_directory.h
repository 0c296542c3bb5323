// A fresh directory in the system temporary directory, made the current one for the life of a test,
// so the real file service writes where the test (or an outside tool) can read the files back. The
// old current directory comes back and the scratch one goes, with everything in it, at the end.
#pragma once

#include <filesystem>

namespace halfcell::test_support {

class ScratchDirectory {
 public:
  // Throws std::filesystem::filesystem_error when the directory cannot be made or entered.
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace halfcell::test_support
