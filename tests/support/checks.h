// Small helpers that many tests share: the error number an operation raises, a screen row as
// text without its trailing blanks, and the bytes of a file on the disk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shell/errors.h"

namespace halfcell::test_support {

// The ErrorNumber that `op` raises, or 0 when it completes.
ErrorNumber FailureOf(const std::function<void()>& op);

// Row 1-25 of the screen model, trailing blanks removed.
std::string TrimmedRow(int row);

// Every byte of a file as the disk holds it, read past the file service; "" when it cannot be
// read.
std::string FileBytes(const std::filesystem::path& path);

}  // namespace halfcell::test_support
