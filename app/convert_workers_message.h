// A worker's result travels to the parent of halfcell convert -j as one line of fields: whether
// it converted, the grid's size, the readings, the range, the error number with its line and
// step. The parent takes nothing else from a worker, and a line it cannot decode makes the
// worker one not to trust.
#pragma once

#include <optional>
#include <string>

#include "app/convert_report.h"

namespace halfcell::convert {

// The line, ended by its line end.
std::string EncodeResult(const Result& r);
// A line without its end; nullopt when it is not one that EncodeResult writes.
std::optional<Result> DecodeResult(const std::string& text);

}  // namespace halfcell::convert
