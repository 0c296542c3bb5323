// Reading a field or line in pieces, for a caller that never holds it whole: the text goes on
// to a sink as it comes, and only its start is kept.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "ground/errors.h"
#include "textrec/byte_lines.h"
#include "textrec/field_reader.h"
#include "textrec/field_reader_collect.h"

namespace halfcell {

using field_rules::CollectBufferedField;
using field_rules::CollectInto;
using field_rules::FieldKind;
using field_rules::kBelowAllStops;
using field_rules::kEndOfData;
using field_rules::Trimmed;

namespace {

// Whether `text` holds a blank, a comma, a CR or a LF; the lines of 64 bytes that hold nothing
// below the comma are passed over whole.
bool HoldsSplitter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    at += LinesAtLeast(text.substr(at), kBelowAllStops);
    const std::size_t end = std::min(text.size(), at + 64);
    for (; at < end; ++at) {
      const char c = text[at];
      if (c == ' ' || c == ',' || c == '\r' || c == '\n') return true;
    }
  }
  return false;
}

// What StreamTextField tells of a text, taken as its pieces come: the start kept, the whole
// passed on, and whether it would split.
class FieldTally {
 public:
  FieldTally(std::string& storage, std::size_t limit, TextSink* sink, FieldStart* start)
      : storage_(storage), limit_(limit), sink_(sink), start_(start) {
    storage_.clear();
  }
  void Put(std::string_view piece) {
    if (piece.empty()) return;
    field_.length += piece.size();
    field_.last = piece.back();
    if (!field_.splits) field_.splits = HoldsSplitter(piece);
    if (sink_ != nullptr) sink_->Put(piece);
    if (storage_.size() < limit_) {
      storage_.append(piece.substr(0, limit_ - storage_.size()));
      // Only what is certainly the text reaches here (trailing spaces wait for what follows
      // them), so these are exactly its first characters.
      if (storage_.size() == limit_ && start_ != nullptr) start_->Met(storage_);
    }
  }
  StreamedField Done(bool line_end) {
    field_.start = storage_;
    field_.line_end = line_end;
    return field_;
  }

 private:
  std::string& storage_;
  std::size_t limit_;
  TextSink* sink_;
  FieldStart* start_;
  StreamedField field_;
};

// An unquoted text field loses its leading spaces, tabs and LFs and its trailing spaces. The
// trailing ones are only known at the field's end, so a run of spaces is held back as a count
// until something follows it: however long the run, nothing is stored.
class TrimmedText {
 public:
  explicit TrimmedText(FieldTally& tally) : tally_(tally) {}
  void operator()(std::string_view piece) {
    if (leading_) {
      std::size_t first = 0;
      while (first < piece.size() &&
             (piece[first] == ' ' || piece[first] == '\t' || piece[first] == '\n')) {
        ++first;
      }
      piece.remove_prefix(first);
      if (piece.empty()) return;
      leading_ = false;
    }
    const std::size_t last = piece.find_last_not_of(' ');
    if (last == std::string_view::npos) {
      held_spaces_ += piece.size();
      return;
    }
    static constexpr char kSpaces[] =
        "                                                                ";
    for (; held_spaces_ > 0;) {
      const std::size_t n = std::min<std::uint64_t>(held_spaces_, sizeof kSpaces - 1);
      tally_.Put(std::string_view(kSpaces, n));
      held_spaces_ -= n;
    }
    tally_.Put(piece.substr(0, last + 1));
    held_spaces_ = piece.size() - last - 1;
  }

 private:
  FieldTally& tally_;
  bool leading_ = true;
  std::uint64_t held_spaces_ = 0;
};

}  // namespace

StreamedField StreamTextField(FieldReader& reader, std::string& storage, std::size_t limit,
                              TextSink* sink, FieldStart* start) {
  FieldTally tally(storage, limit, sink, start);
  std::string_view buffered;
  bool blanks = false;
  if (CollectBufferedField<FieldKind::kText>(reader, buffered, &blanks)) {
    // The field lies whole in the buffer: its start is a view there, and nothing is copied.
    const std::string_view text = Trimmed(buffered);
    if (sink != nullptr && !text.empty()) sink->Put(text);
    StreamedField field;
    field.start = text.substr(0, limit);
    field.length = text.size();
    field.splits = blanks && text.find(' ') != std::string_view::npos;
    field.line_end = true;
    field.last = text.empty() ? '\0' : text.back();
    return field;
  }
  bool quoted = false;
  bool line_end = false;
  // Only an unquoted field is trimmed, and whether it is quoted shows at its first character.
  TrimmedText trimmed(tally);
  CollectInto(
      reader, FieldKind::kText, quoted,
      [&](std::string_view piece) {
        if (quoted) {
          tally.Put(piece);
        } else {
          trimmed(piece);
        }
      },
      nullptr, &line_end);
  return tally.Done(line_end);
}

void StreamLine(FieldReader& reader, TextSink& sink) {
  bool quoted;
  CollectInto(reader, FieldKind::kLine, quoted, [&](std::string_view piece) { sink.Put(piece); });
}

void StreamBytes(FieldReader& reader, std::uint64_t count, TextSink* sink) {
  while (count > 0) {
    const std::string_view ahead = reader.Buffered();
    // A character 26 of a disk file ends the data, which Get decides, as it refills an empty
    // buffer: the bytes before either are passed in one piece.
    const std::size_t plain =
        std::min(ahead.find(static_cast<char>(FieldReader::kEndOfFileCharacter)), ahead.size());
    if (plain == 0) {
      const int c = reader.Get();
      if (c == kEndOfData) Raise(err::kInputPastEnd);
      const char character = static_cast<char>(c);
      if (sink != nullptr) sink->Put(std::string_view(&character, 1));
      --count;
      continue;
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, plain));
    if (sink != nullptr) sink->Put(ahead.substr(0, take));
    reader.Take(take);
    count -= take;
  }
}

}  // namespace halfcell
