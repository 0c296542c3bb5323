// Small helpers that many tests share: the error number an operation raises, a screen row as
// text without its trailing blanks, and the bytes and names that the disk holds.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ground/errors.h"

namespace halfcell::test_support {

// The ErrorNumber that `op` raises, or 0 when it completes.
ErrorNumber FailureOf(const std::function<void()>& op);

// Row 1-25 of the screen model, trailing blanks removed.
std::string TrimmedRow(int row);

// Every byte of a file as the disk holds it, read past the file service; "" when it cannot be
// read.
std::string FileBytes(const std::filesystem::path& path);

// Every name in a directory, hidden ones and directories included, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& directory);

}  // namespace halfcell::test_support
