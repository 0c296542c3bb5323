#include "textrec/field_reader.h"

#include "shell/errors.h"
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

// Collects one field or line; `quoted` reports a text field that began with a quote mark.
std::string CollectField(FieldReader& reader, FieldKind kind, bool& quoted) {
  quoted = false;
  int c = reader.Get();
  if (c == kEndOfData) Raise(err::kInputPastEnd);
  if (kind != FieldKind::kLine) {
    while (c == ' ') {
      c = reader.Get();
      if (c == kEndOfData) Raise(err::kInputPastEnd);
    }
  }

  std::string field;
  if (kind == FieldKind::kText && c == '"') {
    quoted = true;
    for (c = reader.Get(); c != kEndOfData && c != '"'; c = reader.Get()) {
      if (c != 0) field += static_cast<char>(c);
    }
    FinishField(reader);
    return field;
  }

  // A CR straight after LFs belongs to a line that a logger broke as LF CR; it does not end
  // the field, or every such survey line would split in two.
  bool after_line_feed = false;
  for (;; c = reader.Get()) {
    if (c == kEndOfData) break;
    if (c == '\r') {
      if (!after_line_feed) {
        FinishLineEnd(reader);
        return field;
      }
      if (kind == FieldKind::kLine) field += '\r';
      after_line_feed = false;
      continue;
    }
    if (c == ',' && kind != FieldKind::kLine) break;
    if (c == ' ' && kind == FieldKind::kNumber) break;
    if (c == 0) continue;
    if (c == '\n') {
      after_line_feed = true;
      if (kind != FieldKind::kText) field += '\n';
      continue;
    }
    after_line_feed = false;
    field += static_cast<char>(c);
  }
  if (c != ',') FinishField(reader);
  return field;
}

}  // namespace

FieldReader::FieldReader(ByteSource& source, bool disk_file)
    : source_(source), disk_file_(disk_file) {}

// The buffer is empty, or its next byte is the character 26 of a disk file.
int FieldReader::GetSlow() {
  if (ended_) return kEndOfData;
  if (position_ == length_) {
    position_ = 0;
    length_ = source_.Fill(buffer_, sizeof buffer_);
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

void FieldReader::PutBack(int character) {
  if (character != kEndOfData) put_back_ = character;
}

std::string ReadTextField(FieldReader& reader) {
  bool quoted;
  std::string field = CollectField(reader, FieldKind::kText, quoted);
  if (quoted) return field;
  std::size_t first = field.find_first_not_of(" \t\n");
  if (first == std::string::npos) return std::string();
  std::size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1);
}

float ReadNumberField(FieldReader& reader) {
  bool quoted;
  std::string field = CollectField(reader, FieldKind::kNumber, quoted);
  return StoreSingle(ValueOf(field));
}

std::string ReadLine(FieldReader& reader) {
  bool quoted;
  return CollectField(reader, FieldKind::kLine, quoted);
}

bool AtEnd(FieldReader& reader) {
  int c = reader.Get();
  if (c == kEndOfData) return true;
  reader.PutBack(c);
  return false;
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
