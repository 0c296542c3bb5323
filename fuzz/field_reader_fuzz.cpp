// The field reader on arbitrary bytes, with a script of reads taken from the front of the
// input (text fields, whole or streamed, number fields, lines, end tests and counted
// characters). Every read
// either returns a result of its kind or raises one of the reader's own error numbers; the
// results do not depend on how the source hands its bytes over, so the 512-byte buffer and
// the put-back character are exercised at every boundary (a streamed field that lies whole in
// the buffer is taken in one piece, one that does not piece by piece); on a disk file nothing
// at or behind the first character 26 is ever delivered, and the reader's offset is the same
// however the bytes came.
#include <cmath>
#include <vector>

#include "fuzz_check.h"
#include "ground/errors.h"
#include "textrec/field_reader.h"

namespace {

using halfcell::FieldReader;
using halfcell::fuzz::Shown;

// Hands the bytes over in pieces: all that fits, or small pieces of varying size.
class Source : public halfcell::ByteSource {
 public:
  Source(std::string_view bytes, bool small_pieces) : bytes_(bytes), small_(small_pieces) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    std::size_t n = bytes_.size() - position_;
    if (small_) {
      seed_ = seed_ * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + (seed_ >> 16) % 7);
    }
    n = std::min(n, capacity);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(bytes_[position_++]);
    return n;
  }

 private:
  std::string_view bytes_;
  bool small_;
  std::size_t position_ = 0;
  std::uint32_t seed_ = 1;
};

enum Op { kText, kNumber, kLine, kAtEnd, kChars, kOps };

struct Step {
  Op op;
  long count;  // for kChars
};

bool Consumes(const Step& step) {
  return step.op == kText || step.op == kNumber || step.op == kLine ||
         (step.op == kChars && step.count > 0);
}

// One read and its checks; the returned text records the result for the comparison of two
// sources. `failed62` reports the end of data.
std::string Run(FieldReader& reader, const Step& step, bool disk_file, std::string_view content,
                bool& failed62) {
  failed62 = false;
  try {
    switch (step.op) {
      case kText: {
        std::string field;
        if (step.count % 2 == 1) {
          // Streamed, keeping at most `count` characters of its start.
          struct Gathered : halfcell::TextSink {
            std::string text;
            void Put(std::string_view piece) override { text += piece; }
          } gathered;
          std::string storage;
          const halfcell::StreamedField seen = halfcell::StreamTextField(
              reader, storage, static_cast<std::size_t>(step.count), &gathered);
          field = gathered.text;
          FUZZ_REQUIRE(seen.length == field.size() &&
                           seen.start == field.substr(0, static_cast<std::size_t>(step.count)) &&
                           seen.splits == (field.find_first_of(" ,\r\n") != std::string::npos) &&
                           seen.last == (field.empty() ? '\0' : field.back()),
                       Shown(content) + ": the streamed field's tally");
        } else {
          field = halfcell::ReadTextField(reader);
        }
        FUZZ_REQUIRE(field.find('\0') == std::string::npos, Shown(content));
        if (disk_file) FUZZ_REQUIRE(field.find('\x1a') == std::string::npos, Shown(content));
        if (field.find('"') != std::string::npos) {
          // Only an unquoted field can hold a quote mark, and it has lost its line ends and
          // the blanks around it.
          FUZZ_REQUIRE(field.find_first_of("\r\n") == std::string::npos, Shown(content));
          FUZZ_REQUIRE(field.front() != ' ' && field.back() != ' ', Shown(content));
        }
        return "T" + field;
      }
      case kNumber: {
        const float value = halfcell::ReadNumberField(reader);
        FUZZ_REQUIRE(std::isfinite(value), Shown(content));
        return "N" + std::to_string(value);
      }
      case kLine: {
        const std::string line = halfcell::ReadLine(reader);
        FUZZ_REQUIRE(line.find('\0') == std::string::npos, Shown(content));
        if (disk_file) FUZZ_REQUIRE(line.find('\x1a') == std::string::npos, Shown(content));
        // A CR ends a line unless it directly follows LFs.
        for (std::size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '\r')
            FUZZ_REQUIRE(i > 0 && line[i - 1] == '\n', Shown(content) + " " + Shown(line));
        }
        return "L" + line;
      }
      case kAtEnd: {
        const bool at_end = halfcell::AtEnd(reader);
        FUZZ_REQUIRE(halfcell::AtEnd(reader) == at_end, Shown(content) + ": the end test consumed");
        if (at_end) {
          // At the end every read reports it.
          try {
            halfcell::ReadTextField(reader);
            FUZZ_REQUIRE(false, Shown(content) + ": a field read after the end test said end");
          } catch (const halfcell::Failure& failure) {
            FUZZ_REQUIRE(failure.number == halfcell::err::kInputPastEnd, Shown(content));
          }
          failed62 = true;
        }
        return at_end ? "E1" : "E0";
      }
      case kChars: {
        const std::string chars = halfcell::ReadChars(reader, step.count);
        FUZZ_REQUIRE(chars.size() == static_cast<std::size_t>(step.count), Shown(content));
        if (disk_file) FUZZ_REQUIRE(chars.find('\x1a') == std::string::npos, Shown(content));
        return "C" + chars;
      }
      case kOps:
        break;
    }
  } catch (const halfcell::Failure& failure) {
    const halfcell::ErrorNumber n = failure.number;
    FUZZ_REQUIRE(n == halfcell::err::kInputPastEnd ||
                     (step.op == kNumber &&
                      (n == halfcell::err::kOverflow || n == halfcell::err::kTypeMismatch)),
                 Shown(content) + " raised " + std::to_string(n));
    if (n == halfcell::err::kInputPastEnd) {
      failed62 = true;
      FUZZ_REQUIRE(halfcell::AtEnd(reader),
                   Shown(content) + ": not at the end after reading past it");
    }
    return "F" + std::to_string(n);
  }
  return "";
}

std::vector<std::string> ReadAll(std::string_view content, const std::vector<Step>& script,
                                 bool disk_file, bool small_pieces) {
  Source source(content, small_pieces);
  FieldReader reader(source, disk_file);
  std::vector<std::string> results;
  std::size_t consuming = 0;
  for (std::size_t i = 0;; ++i) {
    const Step& step = script[i % script.size()];
    if (Consumes(step)) {
      ++consuming;
      // Every consuming read takes at least one byte, so the end must have come by now.
      FUZZ_REQUIRE(consuming <= content.size() + 1, Shown(content) + ": reading makes no progress");
    }
    bool failed62 = false;
    results.push_back(Run(reader, step, disk_file, content, failed62) + "@" +
                      std::to_string(reader.Offset()));
    if (failed62) break;
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halfcell::fuzz::Bytes bytes(data, size);
  const std::uint8_t head = bytes.Take();
  const bool disk_file = (head & 0x80) == 0;
  std::vector<Step> script;
  for (int i = 0, n = 1 + (head & 7); i < n; ++i) {
    const std::uint8_t b = bytes.Take();
    script.push_back({static_cast<Op>(b % kOps), static_cast<long>((b / kOps) % 9)});
  }
  bool any_consuming = false;
  for (const Step& step : script) any_consuming = any_consuming || Consumes(step);
  if (!any_consuming) script.push_back({kText, 0});
  bool chars_only = true;
  for (const Step& step : script) chars_only = chars_only && step.op == kChars;
  const std::string content = bytes.Rest();

  const std::vector<std::string> whole = ReadAll(content, script, disk_file, false);
  const std::vector<std::string> pieces = ReadAll(content, script, disk_file, true);
  FUZZ_REQUIRE(whole == pieces, Shown(content) + ": results depend on how the bytes arrive");

  if (chars_only) {
    // Counted characters are the data itself, up to the end of data.
    std::string delivered;
    for (const std::string& result : whole) {
      // Each result ends with "@" and the reader's offset.
      if (result[0] == 'C') delivered += result.substr(1, result.rfind('@') - 1);
    }
    std::string data_part = content;
    if (disk_file) data_part = data_part.substr(0, data_part.find('\x1a'));
    FUZZ_REQUIRE(data_part.compare(0, delivered.size(), delivered) == 0 &&
                     data_part.size() - delivered.size() < 9,
                 Shown(content) + ": counted characters are not the data");
  }
  return 0;
}
