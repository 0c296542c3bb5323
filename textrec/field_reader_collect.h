// The character rules of a field, which the reader's files share (field_reader.cpp reads a
// field whole, field_reader_stream.cpp in pieces): which bytes a field goes on over, how it
// ends, and the collecting of one field for a keeper of its pieces. Only those files include
// it. The end of data before a field's first character raises 62; what a keeper raises passes
// through.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "ground/errors.h"
#include "textrec/byte_lines.h"
#include "textrec/field_reader.h"

namespace halfcell::field_rules {

inline constexpr int kEndOfData = FieldReader::kEndOfData;
inline constexpr int kEndOfFile = FieldReader::kEndOfFileCharacter;

enum class FieldKind { kText, kNumber, kLine };

// Steps after the field proper: trailing blanks, one comma, and a CR with its LF.
inline void FinishLineEnd(FieldReader& reader) {
  int c = reader.Get();
  if (c != '\n') reader.PutBack(c);
}

inline void FinishField(FieldReader& reader) {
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
inline constexpr FieldStops kFieldStops = [] {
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
inline constexpr OrdinaryBytes kOrdinary = [] {
  OrdinaryBytes ordinary{};
  for (int c = 0; c < 256; ++c) {
    const bool special = c == 0 || c == kEndOfFile || c == '\r' || c == '\n';
    ordinary.quoted[c] = c != 0 && c != kEndOfFile && c != '"';
    ordinary.line[c] = !special;
    ordinary.text[c] = !special && c != ',';
    ordinary.number[c] = !special && c != ',' && c != ' ';
  }
  return ordinary;
}();

// Every byte that either table above stops at lies below this, so a word of eight bytes at or
// above it is passed over in one step.
inline constexpr std::uint8_t kBelowAllStops = ',' + 1;

// Whether any byte of `word` is below `limit` (at most 128); exact, borrows included.
constexpr bool AnyByteBelow(std::uint64_t word, std::uint8_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  return ((word - kOnes * limit) & ~word & (kOnes * 0x80)) != 0;
}

// How many of the first bytes of `bytes` the table lets pass; with `blanks`, whether any of
// them is a blank is added to it on the way.
inline std::size_t PassingRun(std::string_view bytes, const std::uint8_t* passes,
                              bool* blanks = nullptr) {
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

// The field's first character, behind the blanks before it (a line keeps its own).
inline int FirstCharacter(FieldReader& reader, FieldKind kind) {
  int c = reader.Get();
  if (c == kEndOfData) Raise(err::kInputPastEnd);
  if (kind != FieldKind::kLine) {
    while (c == ' ') {
      c = reader.Get();
      if (c == kEndOfData) Raise(err::kInputPastEnd);
    }
  }
  return c;
}

// A CR that ends the field takes the LF behind it along; `line_end` learns whether there was
// one.
inline void EndAtCarriageReturn(FieldReader& reader, bool* line_end) {
  const int next = reader.Get();
  if (next == '\n') {
    if (line_end != nullptr) *line_end = true;
  } else {
    reader.PutBack(next);
  }
}

inline const std::uint8_t* OrdinaryBytesOf(FieldKind kind) {
  return kind == FieldKind::kText     ? kOrdinary.text
         : kind == FieldKind::kNumber ? kOrdinary.number
                                      : kOrdinary.line;
}

// One field's characters on their way to `keep`, which gets them in pieces, in order
// (keep(piece)), and whether a blank went by.
template <class Keep>
class FieldCollector {
 public:
  FieldCollector(FieldReader& reader, Keep& keep) : reader_(reader), keep_(keep) {}
  bool Blank() const { return blank_; }

  // A text field from behind its opening quote mark.
  void CollectQuoted() {
    for (int c = reader_.Get(); c != kEndOfData && c != '"'; c = reader_.Get()) {
      if (c != 0) KeepOne(static_cast<char>(c));
      KeepRun(kOrdinary.quoted);
    }
    FinishField(reader_);
  }

  // Any other field or line, from its first character `c`.
  void CollectUnquoted(FieldKind kind, int c, bool* line_end) {
    const std::uint8_t* const ordinary = OrdinaryBytesOf(kind);
    // A CR straight after LFs belongs to a line that a logger broke as LF CR; it does not end
    // the field, or every such survey line would split in two.
    bool after_line_feed = false;
    for (;; c = reader_.Get()) {
      if (c == kEndOfData) break;
      if (c == '\r') {
        if (!after_line_feed) {
          EndAtCarriageReturn(reader_, line_end);
          return;
        }
        if (kind == FieldKind::kLine) KeepOne('\r');
        after_line_feed = false;
        continue;
      }
      if (c == ',' && kind != FieldKind::kLine) break;
      if (c == ' ' && kind == FieldKind::kNumber) break;
      if (c == 0) continue;
      if (c == '\n') {
        after_line_feed = true;
        if (kind != FieldKind::kText) KeepOne('\n');
        continue;
      }
      after_line_feed = false;
      KeepOne(static_cast<char>(c));
      KeepRun(ordinary);
    }
    if (c != ',') FinishField(reader_);
  }

 private:
  void KeepOne(char character) {
    blank_ = blank_ || character == ' ';
    keep_(std::string_view(&character, 1));
  }
  // After an ordinary character, the ordinary ones behind it in the buffer in one piece: a
  // field far longer than the buffer is passed on a buffer at a time.
  void KeepRun(const std::uint8_t* passes) {
    const std::string_view ahead = reader_.Buffered();
    const std::size_t run = PassingRun(ahead, passes, &blank_);
    if (run > 0) keep_(ahead.substr(0, run));
    reader_.Take(run);
  }

  FieldReader& reader_;
  Keep& keep_;
  bool blank_ = false;
};

// Collects one field or line into `keep`; `quoted` reports a text field that began with a
// quote mark (before the first piece is kept), `blanks` whether a blank was collected and
// `line_end` whether the field ended with CR LF.
template <class Keep>
void CollectInto(FieldReader& reader, FieldKind kind, bool& quoted, Keep&& keep,
                 bool* blanks = nullptr, bool* line_end = nullptr) {
  quoted = false;
  const int c = FirstCharacter(reader, kind);
  FieldCollector<std::remove_reference_t<Keep>> collector(reader, keep);
  if (kind == FieldKind::kText && c == '"') {
    quoted = true;
    collector.CollectQuoted();
  } else {
    collector.CollectUnquoted(kind, c, line_end);
  }
  if (blanks != nullptr) *blanks = collector.Blank();
}

// The unquoted field's text as ReadTextField returns it.
inline std::string_view Trimmed(std::string_view field) {
  std::size_t first = 0;
  while (first < field.size() &&
         (field[first] == ' ' || field[first] == '\t' || field[first] == '\n')) {
    ++first;
  }
  std::size_t end = field.size();
  while (end > first && field[end - 1] == ' ') --end;
  return field.substr(first, end - first);
}

}  // namespace halfcell::field_rules
