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

// Collects one field or line, keeping at most `limit` of its characters (the rest is read and
// passed over); `quoted` reports a text field that began with a quote mark, and `blanks`
// whether a blank was collected.
std::string CollectField(FieldReader& reader, FieldKind kind, bool& quoted,
                         std::size_t limit = std::string::npos, bool* blanks = nullptr) {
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

  std::string field;
  const auto keep = [&](char character) {
    blank = blank || character == ' ';
    if (field.size() < limit) field += character;
  };
  // After an ordinary character, the ordinary ones behind it in the buffer in one piece: a
  // field far longer than the buffer is appended a buffer at a time.
  const auto keep_run = [&](const std::uint8_t* passes) {
    const std::string_view ahead = reader.Buffered();
    const std::size_t run = PassingRun(ahead, passes, &blank);
    if (field.size() < limit) field.append(ahead.substr(0, std::min(run, limit - field.size())));
    reader.Take(run);
  };
  if (kind == FieldKind::kText && c == '"') {
    quoted = true;
    for (c = reader.Get(); c != kEndOfData && c != '"'; c = reader.Get()) {
      if (c != 0) keep(static_cast<char>(c));
      keep_run(kOrdinary.quoted);
    }
    FinishField(reader);
    if (blanks != nullptr) *blanks = blank;
    return field;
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
        FinishLineEnd(reader);
        if (blanks != nullptr) *blanks = blank;
        return field;
      }
      if (kind == FieldKind::kLine) keep('\r');
      after_line_feed = false;
      continue;
    }
    if (c == ',' && kind != FieldKind::kLine) break;
    if (c == ' ' && kind == FieldKind::kNumber) break;
    if (c == 0) continue;
    if (c == '\n') {
      after_line_feed = true;
      if (kind != FieldKind::kText) keep('\n');
      continue;
    }
    after_line_feed = false;
    keep(static_cast<char>(c));
    keep_run(ordinary);
  }
  if (c != ',') FinishField(reader);
  if (blanks != nullptr) *blanks = blank;
  return field;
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
  std::size_t first = 0;
  while (first < field.size() &&
         (field[first] == ' ' || field[first] == '\t' || field[first] == '\n')) {
    ++first;
  }
  std::size_t end = field.size();
  while (end > first && field[end - 1] == ' ') --end;
  return field.substr(first, end - first);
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
