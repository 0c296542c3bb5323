// Small helpers that many tests share: the error number an operation raises, and a screen row
// as text without its trailing blanks.
#pragma once

#include <functional>
#include <string>

#include "shell/errors.h"

namespace halfcell::test_support {

// The ErrorNumber that `op` raises, or 0 when it completes.
ErrorNumber FailureOf(const std::function<void()>& op);

// Row 1-25 of the screen model, trailing blanks removed.
std::string TrimmedRow(int row);

}  // namespace halfcell::test_support
