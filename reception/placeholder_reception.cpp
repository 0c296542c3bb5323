// Placeholder until reception lands; delete this file when reception/reception.cpp exists.
#include <cstdlib>

#include "reception/reception.h"
#include "survey/split_capture.h"

namespace halfcell {
void ReceiveFromLogger() { std::abort(); }
void SplitCapture(const std::string&) { std::abort(); }
}  // namespace halfcell
