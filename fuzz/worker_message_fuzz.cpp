// The decoder of a convert -j worker's result line on arbitrary bytes: it never fails other
// than by refusing the line, and whatever it takes from a line is said again by the encoder in
// a line that decodes to the very same result.
#include <cmath>
#include <cstring>
#include <optional>

#include "app/convert_workers_message.h"
#include "fuzz_check.h"

namespace {

using halfcell::convert::DecodeResult;
using halfcell::convert::EncodeResult;
using halfcell::convert::Result;
using halfcell::fuzz::Shown;

bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<Result> decoded = DecodeResult(text);
  if (!decoded) return 0;
  const std::string line = EncodeResult(*decoded);
  FUZZ_REQUIRE(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
               Shown(text) + " encoded as " + Shown(line));
  const std::optional<Result> again = DecodeResult(line.substr(0, line.size() - 1));
  FUZZ_REQUIRE(again.has_value(), Shown(text) + " encoded as " + Shown(line));
  const Result& a = *decoded;
  const Result& b = *again;
  FUZZ_REQUIRE(a.converted == b.converted && a.nx == b.nx && a.ny == b.ny &&
                   a.readings == b.readings && a.number == b.number && a.line == b.line &&
                   a.where == b.where && SameFloat(a.minimum, b.minimum) &&
                   SameFloat(a.maximum, b.maximum),
               Shown(text) + " came back from " + Shown(line) + " otherwise");
  return 0;
}
