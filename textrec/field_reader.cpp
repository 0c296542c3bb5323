#include "textrec/field_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "ground/errors.h"
#include "textrec/byte_lines.h"
#include "textrec/value.h"

namespace halfcell {
namespace {

constexpr int kEndOfData = -1;

enum class FieldKind { kText, kNumber, kLine };

// Steps after the field proper: trailing blanks, one comma, and a CR with its LF.
void FinishLineEnd(FieldReader& reader) {
  int c = reader.Get();
  if (c != '\n') reader.PutBack(c);
}

void FinishField(FieldReader& reader) {
  int c = reader.Get();
  while (c == ' ') c = reader.Get();
  if (c == ',') return;
  if (c == '\r') {
    FinishLineEnd(reader);
    return;
  }
  reader.PutBack(c);
}

// For every byte, whether a buffered field goes on over it (0), may end at it (1, a CR) or is
// left to the general rules (2).
struct FieldStops {
  std::uint8_t text[256];
  std::uint8_t number[256];
};
constexpr FieldStops kFieldStops = [] {
  FieldStops stops{};
  for (int c = 0; c < 32; ++c) stops.text[c] = stops.number[c] = 2;
  stops.text[int{'\t'}] = stops.number[int{'\t'}] = 0;
  stops.text[int{'\r'}] = stops.number[int{'\r'}] = 1;
  stops.text[int{','}] = stops.number[int{','}] = 2;
  stops.number[int{' '}] = 2;
  return stops;
}();

// For every byte, whether the general rules collect it with nothing more to decide (1): such
// runs are taken from the buffer whole. The character 26 is left to Get, which knows whether
// it ends the data.
struct OrdinaryBytes {
  std::uint8_t quoted[256];
  std::uint8_t text[256];
  std::uint8_t number[256];
  std::uint8_t line[256];
};
constexpr OrdinaryBytes kOrdinary = [] {
  OrdinaryBytes ordinary{};
  for (int c = 0; c < 256; ++c) {
    const bool special = c == 0 || c == 26 || c == '\r' || c == '\n';
    ordinary.quoted[c] = c != 0 && c != 26 && c != '"';
    ordinary.line[c] = !special;
    ordinary.text[c] = !special && c != ',';
    ordinary.number[c] = !special && c != ',' && c != ' ';
  }
  return ordinary;
}();

// Every byte that either table above stops at lies below this, so a word of eight bytes at or
// above it is passed over in one step.
constexpr std::uint8_t kBelowAllStops = ',' + 1;

// Whether any byte of `word` is below `limit` (at most 128); exact, borrows included.
constexpr bool AnyByteBelow(std::uint64_t word, std::uint8_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  return ((word - kOnes * limit) & ~word & (kOnes * 0x80)) != 0;
}

// How many of the first bytes of `bytes` the table lets pass; with `blanks`, whether any of
// them is a blank is added to it on the way.
std::size_t PassingRun(std::string_view bytes, const std::uint8_t* passes, bool* blanks = nullptr) {
  const char* const p = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  // Only the bytes looked at one by one can be blanks: the lines and words passed over whole
  // hold none below kBelowAllStops.
  bool blank = false;
  for (;;) {
    at += LinesAtLeast(bytes.substr(at), kBelowAllStops);
    while (size - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + at, sizeof word);
      if (AnyByteBelow(word, kBelowAllStops)) break;
      at += 8;
    }
    const std::size_t word_end = size - at >= 8 ? at + 8 : size;
    for (; at < word_end; ++at) {
      const auto c = static_cast<unsigned char>(p[at]);
      if (!passes[c]) {
        if (blanks != nullptr) *blanks = *blanks || blank;
        return at;
      }
      blank = blank || c == ' ';
    }
    if (at == size) {
      if (blanks != nullptr) *blanks = *blanks || blank;
      return size;
    }
  }
}

// The common field, a text or number field alone on its line and already buffered whole,
// read in one step: blanks, the field's bytes and CR LF. Anything that the general rules
// treat specially (a quote mark, a comma, a LF, a character 0 or 26, a CR at the buffer's end,
// and for a number field a blank after it) leaves the reader as it was and returns false.
// `blanks` learns whether the field's bytes hold a blank.
template <FieldKind kind>
inline bool CollectBufferedField(FieldReader& reader, std::string_view& field,
                                 bool* blanks = nullptr) {
  static constexpr auto kPasses = [] {
    const std::uint8_t* stops = kind == FieldKind::kText ? kFieldStops.text : kFieldStops.number;
    std::array<std::uint8_t, 256> passes{};
    for (int c = 0; c < 256; ++c) passes[c] = stops[c] == 0;
    return passes;
  }();
  const std::string_view bytes = reader.Buffered();
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* start = begin;
  while (start < end && *start == ' ') ++start;
  if (start == end || *start == '"') return false;
  bool blank = false;
  const char* at = start + PassingRun(std::string_view(start, end - start), kPasses.data(), &blank);
  if (end - at < 2 || at[0] != '\r' || at[1] != '\n') return false;
  if (blanks != nullptr) *blanks = blank;
  field = std::string_view(start, static_cast<std::size_t>(at - start));
  reader.Take(static_cast<std::size_t>(at + 2 - begin));
  return true;
}

// Collects one field or line into `keep`, which gets its characters in pieces, in order
// (keep(piece)); `quoted` reports a text field that began with a quote mark, `blanks` whether a
// blank was collected and `line_end` whether the field ended with CR LF.
template <class Keep>
void CollectInto(FieldReader& reader, FieldKind kind, bool& quoted, Keep&& keep,
                 bool* blanks = nullptr, bool* line_end = nullptr) {
  quoted = false;
  bool blank = false;
  int c = reader.Get();
  if (c == kEndOfData) Raise(err::kInputPastEnd);
  if (kind != FieldKind::kLine) {
    while (c == ' ') {
      c = reader.Get();
      if (c == kEndOfData) Raise(err::kInputPastEnd);
    }
  }

  const auto keep_one = [&](char character) {
    blank = blank || character == ' ';
    keep(std::string_view(&character, 1));
  };
  // After an ordinary character, the ordinary ones behind it in the buffer in one piece: a
  // field far longer than the buffer is passed on a buffer at a time.
  const auto keep_run = [&](const std::uint8_t* passes) {
    const std::string_view ahead = reader.Buffered();
    const std::size_t run = PassingRun(ahead, passes, &blank);
    if (run > 0) keep(ahead.substr(0, run));
    reader.Take(run);
  };
  const auto finish = [&] {
    if (blanks != nullptr) *blanks = blank;
  };
  if (kind == FieldKind::kText && c == '"') {
    quoted = true;
    for (c = reader.Get(); c != kEndOfData && c != '"'; c = reader.Get()) {
      if (c != 0) keep_one(static_cast<char>(c));
      keep_run(kOrdinary.quoted);
    }
    FinishField(reader);
    finish();
    return;
  }

  const std::uint8_t* const ordinary = kind == FieldKind::kText     ? kOrdinary.text
                                       : kind == FieldKind::kNumber ? kOrdinary.number
                                                                    : kOrdinary.line;
  // A CR straight after LFs belongs to a line that a logger broke as LF CR; it does not end
  // the field, or every such survey line would split in two.
  bool after_line_feed = false;
  for (;; c = reader.Get()) {
    if (c == kEndOfData) break;
    if (c == '\r') {
      if (!after_line_feed) {
        const int next = reader.Get();
        if (next == '\n') {
          if (line_end != nullptr) *line_end = true;
        } else {
          reader.PutBack(next);
        }
        finish();
        return;
      }
      if (kind == FieldKind::kLine) keep_one('\r');
      after_line_feed = false;
      continue;
    }
    if (c == ',' && kind != FieldKind::kLine) break;
    if (c == ' ' && kind == FieldKind::kNumber) break;
    if (c == 0) continue;
    if (c == '\n') {
      after_line_feed = true;
      if (kind != FieldKind::kText) keep_one('\n');
      continue;
    }
    after_line_feed = false;
    keep_one(static_cast<char>(c));
    keep_run(ordinary);
  }
  if (c != ',') FinishField(reader);
  finish();
}

// Keeps at most `limit` characters of what it is given.
struct KeepUpTo {
  std::string& text;
  std::size_t limit;
  void operator()(std::string_view piece) {
    if (text.size() < limit) text.append(piece.substr(0, limit - text.size()));
  }
};

std::string CollectField(FieldReader& reader, FieldKind kind, bool& quoted,
                         std::size_t limit = std::string::npos, bool* blanks = nullptr) {
  std::string field;
  CollectInto(reader, kind, quoted, KeepUpTo{field, limit}, blanks);
  return field;
}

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

// The unquoted field's text as ReadTextField returns it.
std::string_view Trimmed(std::string_view field) {
  std::size_t first = 0;
  while (first < field.size() &&
         (field[first] == ' ' || field[first] == '\t' || field[first] == '\n')) {
    ++first;
  }
  std::size_t end = field.size();
  while (end > first && field[end - 1] == ' ') --end;
  return field.substr(first, end - first);
}

}  // namespace

FieldReader::FieldReader(ByteSource& source, bool disk_file)
    : source_(source), disk_file_(disk_file) {}

// The buffer is empty, or its next byte is the character 26 of a disk file.
int FieldReader::GetSlow() {
  if (ended_) return kEndOfData;
  if (position_ == length_) {
    if (keeper_ != nullptr) {
      const std::span<std::uint8_t> room = keeper_->NextBuffer();
      buffer_ = room.data();
      capacity_ = room.size();
    }
    filled_before_ += length_;
    position_ = 0;
    length_ = source_.Fill(buffer_, capacity_);
    if (length_ == 0) {
      ended_ = true;
      return kEndOfData;
    }
  }
  int c = buffer_[position_++];
  // Nothing behind a character 26 in a disk file is data, whatever follows it.
  if (c == kEndOfFileCharacter && disk_file_) {
    ended_ = true;
    length_ = position_;
    return kEndOfData;
  }
  return c;
}

std::string_view ReadTextField(FieldReader& reader, std::string& storage, bool& may_split) {
  std::string_view field;
  bool blanks = false;
  if (!CollectBufferedField<FieldKind::kText>(reader, field, &blanks)) {
    bool quoted;
    storage = CollectField(reader, FieldKind::kText, quoted, std::string::npos, &blanks);
    if (quoted) {
      may_split = true;
      return storage;
    }
    field = storage;
  }
  // Unquoted, the field cannot hold a comma (it ends there), a CR (it ends there, or it is
  // dropped after a LF) or a LF (dropped).
  may_split = blanks;
  return Trimmed(field);
}

std::string_view ReadTextField(FieldReader& reader, std::string& storage) {
  bool may_split;
  return ReadTextField(reader, storage, may_split);
}

std::string ReadTextField(FieldReader& reader) {
  std::string storage;
  return std::string(ReadTextField(reader, storage));
}

float ReadNumberField(FieldReader& reader) {
  std::string_view buffered;
  if (CollectBufferedField<FieldKind::kNumber>(reader, buffered)) {
    return StoreSingle(ValueOf(buffered));
  }
  bool quoted;
  std::string field = CollectField(reader, FieldKind::kNumber, quoted, kLongestValueText);
  return StoreSingle(ValueOf(field));
}

std::string ReadLine(FieldReader& reader) {
  bool quoted;
  return CollectField(reader, FieldKind::kLine, quoted);
}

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
    const std::size_t plain = std::min(ahead.find('\x1a'), ahead.size());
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

std::size_t LineBytes::Fill(std::uint8_t* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  // The rules of a line in CollectInto, one character at a time.
  while (filled < capacity && !ended_) {
    const int c = reader_.Get();
    if (c == kEndOfData) {
      ended_ = true;
      break;
    }
    if (c == '\r') {
      if (!after_line_feed_) {
        FinishLineEnd(reader_);
        ended_ = true;
        break;
      }
      after_line_feed_ = false;
      buffer[filled++] = '\r';
      continue;
    }
    if (c == 0) continue;
    after_line_feed_ = c == '\n';
    buffer[filled++] = static_cast<std::uint8_t>(c);
    // The ordinary bytes behind it in one piece.
    const std::string_view ahead = reader_.Buffered().substr(0, capacity - filled);
    const std::size_t run = PassingRun(ahead, kOrdinary.line);
    if (run == 0) continue;
    std::memcpy(buffer + filled, ahead.data(), run);
    reader_.Take(run);
    filled += run;
    after_line_feed_ = false;
  }
  return filled;
}

std::string ReadChars(FieldReader& reader, long count) {
  if (count < 0) Raise(err::kIllegalFunctionCall);
  std::string text;
  text.reserve(static_cast<std::size_t>(count < 4096 ? count : 4096));
  for (long i = 0; i < count; ++i) {
    int c = reader.Get();
    if (c == kEndOfData) Raise(err::kInputPastEnd);
    text += static_cast<char>(c);
  }
  return text;
}

}  // namespace halfcell
