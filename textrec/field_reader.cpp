#include "textrec/field_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ground/errors.h"
#include "textrec/field_reader_collect.h"
#include "textrec/value.h"

namespace halfcell {

using field_rules::CollectBufferedField;
using field_rules::CollectInto;
using field_rules::FieldKind;
using field_rules::FinishLineEnd;
using field_rules::kEndOfData;
using field_rules::kOrdinary;
using field_rules::PassingRun;
using field_rules::Trimmed;

namespace {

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
