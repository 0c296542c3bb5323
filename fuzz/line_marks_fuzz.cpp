// The decoder of the kernel's parity-mark stream on arbitrary bytes, cut into blocks where the
// input says: the blocks give the same data and the same line errors as the stream read in one
// piece, no block gives more than its size and the byte held over, and data marked as the
// kernel marks it (every FF doubled) comes back as it was, without a line error.
#include <algorithm>
#include <vector>

#include "devices/serial.h"
#include "fuzz_check.h"

namespace {

using halfcell::fuzz::Shown;
using halfcell::platform::LineMarkDecoder;

struct Decoded {
  std::vector<std::uint8_t> data;
  bool line_error = false;
};

// The stream in blocks that end at each of `cuts` (positions, ascending).
Decoded InBlocks(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& cuts) {
  LineMarkDecoder decoder;
  Decoded decoded;
  std::size_t from = 0;
  std::vector<std::uint8_t> out;
  for (std::size_t cut : cuts) {
    const std::size_t held = decoder.HeldOver();
    out.assign(cut - from + 1, 0);
    const LineMarkDecoder::Block block =
        decoder.Decode(stream.data() + from, cut - from, out.data());
    FUZZ_REQUIRE(
        block.size <= cut - from + held,
        std::to_string(block.size) + " bytes out of a block of " + std::to_string(cut - from));
    decoded.data.insert(decoded.data.end(), out.begin(), out.begin() + block.size);
    decoded.line_error = decoded.line_error || block.line_error;
    from = cut;
  }
  return decoded;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return Shown(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halfcell::fuzz::Bytes input(data, size);
  // The first byte says how many cuts, the next ones where; the rest is the stream.
  const std::size_t cut_count = input.Take() % 8;
  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < cut_count; ++i) wanted.push_back(input.Take());
  std::vector<std::uint8_t> stream;
  while (!input.Empty()) stream.push_back(input.Take());

  std::vector<std::size_t> cuts;
  for (std::size_t at : wanted) cuts.push_back(stream.empty() ? 0 : at % (stream.size() + 1));
  cuts.push_back(stream.size());
  std::sort(cuts.begin(), cuts.end());

  const Decoded whole = InBlocks(stream, {stream.size()});
  const Decoded cut = InBlocks(stream, cuts);
  FUZZ_REQUIRE(cut.data == whole.data && cut.line_error == whole.line_error,
               Text(stream) + " gave " + Text(whole.data) + " in one piece, " + Text(cut.data) +
                   " in blocks");

  std::vector<std::uint8_t> marked;
  for (std::uint8_t byte : stream) {
    marked.push_back(byte);
    if (byte == 0xFF) marked.push_back(0xFF);
  }
  std::vector<std::size_t> marked_cuts;
  for (std::size_t at : cuts) marked_cuts.push_back(std::min(at * 2, marked.size()));
  std::sort(marked_cuts.begin(), marked_cuts.end());
  const Decoded plain = InBlocks(marked, marked_cuts);
  FUZZ_REQUIRE(plain.data == stream && !plain.line_error,
               Text(stream) + " marked came back as " + Text(plain.data));
  return 0;
}
