// Reading text back: fields (as text or as numbers), lines and counted characters, with the
// rules for blanks, quotes, line ends and the end-of-file character 26. The reader is pure: it
// takes its bytes from a ByteSource, which a disk file or a test fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ground/transmission.h"

namespace halfcell {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes; 0 only at the physical end.
  virtual std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) = 0;
};

// Room for a reader's bytes that outlives the reading: a field that the reader returns as a
// view into it stays valid as long as the keeper keeps that room, so a caller that holds every
// field of a file need not copy them (the survey's tokens). The keeper decides when a room is
// handed out again.
class BufferKeeper {
 public:
  virtual ~BufferKeeper() = default;
  // Room for the reader's next fill; the reader is done with the room it had before.
  virtual std::span<std::uint8_t> NextBuffer() = 0;
};

class FieldReader {
 public:
  // What ends a disk file's data: the end character of a transmission, which a capture ends
  // with, and a survey file too where it has one.
  static constexpr int kEndOfFileCharacter = kEndCharacter;

  // On a disk file the first character 26 ends the data.
  explicit FieldReader(ByteSource& source, bool disk_file = true);
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // From the next fill on, the bytes go into rooms of the keeper's instead of the reader's
  // own buffer.
  void KeepBuffersIn(BufferKeeper& keeper) { keeper_ = &keeper; }

  // Used by the operations below: the next character, or -1 at the end of data.
  int Get() {
    if (put_back_ != kNoPutBack) {
      int c = put_back_;
      put_back_ = kNoPutBack;
      return c;
    }
    if (position_ < length_) {
      int c = buffer_[position_];
      if (c != kEndOfFileCharacter || !disk_file_) {
        ++position_;
        return c;
      }
    }
    return GetSlow();
  }
  // Gives back the character that the last Get returned (nothing for the end of data).
  void PutBack(int character) {
    if (character == kEndOfData) return;
    // The character came from the buffer, where it still is: stepping back over it keeps the
    // buffered bytes whole for Buffered().
    if (put_back_ == kNoPutBack && position_ > 0 && buffer_[position_ - 1] == character) {
      --position_;
      return;
    }
    put_back_ = character;
  }
  static constexpr int kEndOfData = -1;

  // The bytes read ahead and not yet taken, and taking some of them: a field that lies whole
  // within them can be read without a call per character. Empty once the data has ended.
  std::string_view Buffered() const {
    if (put_back_ != kNoPutBack || ended_) return {};
    return {reinterpret_cast<const char*>(buffer_) + position_, length_ - position_};
  }
  void Take(std::size_t count) { position_ += count; }

  // How many bytes of the source have been taken so far: where the next read starts.
  std::uint64_t Offset() const {
    return filled_before_ + position_ - (put_back_ != kNoPutBack ? 1 : 0);
  }

 private:
  static constexpr int kNoPutBack = -2;

  int GetSlow();
  ByteSource& source_;
  bool disk_file_;
  BufferKeeper* keeper_ = nullptr;
  // A survey is read in a few calls rather than one per 512 bytes; reading ahead is safe
  // because no file is ever read while the program writes it.
  std::uint8_t own_buffer_[65536];
  std::uint8_t* buffer_ = own_buffer_;
  std::size_t capacity_ = sizeof own_buffer_;
  std::size_t length_ = 0;
  std::size_t position_ = 0;
  // The bytes of the fills before the one in the buffer.
  std::uint64_t filled_before_ = 0;
  bool ended_ = false;
  int put_back_ = kNoPutBack;
};

// Raises 62 at the end of data, and the value rule's 6 and 13 for number fields.
std::string ReadTextField(FieldReader& reader);
// The same field as a view, valid until the next read from `reader`; `storage` holds it when
// it is not in the reader's buffer. For readers of many fields.
std::string_view ReadTextField(FieldReader& reader, std::string& storage);
// The same, with what the reader saw on the way: `may_split` is false when the field holds no
// blank, comma, CR or LF, so that it reads back as one number field. Only a quoted field can
// hold the last three, and a blank is noticed as the field is taken, so nothing is scanned
// again; true means only that it may (a quoted field, a blank that was then trimmed).
std::string_view ReadTextField(FieldReader& reader, std::string& storage, bool& may_split);
float ReadNumberField(FieldReader& reader);
std::string ReadLine(FieldReader& reader);
// Inline: it comes before every field of a survey.
inline bool AtEnd(FieldReader& reader) {
  int c = reader.Get();
  if (c == FieldReader::kEndOfData) return true;
  reader.PutBack(c);
  return false;
}
std::string ReadChars(FieldReader& reader, long count);

// Where a field or line of any length goes piece by piece, so that nobody holds it whole.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Put(std::string_view piece) = 0;
};

// A text field read without keeping more of it than its start: what a caller of ReadTextField
// would have seen, told without the text itself.
struct StreamedField {
  // The first `limit` characters of the text (all of it when it is no longer), valid until
  // the next read from the reader.
  std::string_view start;
  std::uint64_t length = 0;  // of the whole text
  // The text holds a blank, a comma, a CR or a LF: it would not read back as one number field.
  bool splits = false;
  // An unquoted field that ended at a CR LF (a quoted one never tells).
  bool line_end = false;
  char last = '\0';  // the text's last character; 0 for the empty text
};

// Told the first `limit` characters of a field that has that many, as soon as they are read:
// a failure it raises there (the value rule's, which needs no more of the text) leaves the
// rest of the field unread.
class FieldStart {
 public:
  virtual ~FieldStart() = default;
  virtual void Met(std::string_view start) = 0;
};

// The next text field, by the rules of ReadTextField, with the same failures; its whole text
// goes to `sink` (when there is one) in pieces, and `storage` holds at most `limit` characters.
// However long the field is, it costs no more memory than that. A field that lies whole in the
// reader's buffer is told to `start` by nobody: its caller has it all at once.
StreamedField StreamTextField(FieldReader& reader, std::string& storage, std::size_t limit,
                              TextSink* sink = nullptr, FieldStart* start = nullptr);
// The next line, by the rules of ReadLine, into `sink` in pieces.
void StreamLine(FieldReader& reader, TextSink& sink);
// The next `count` bytes as they stand, into `sink` when there is one (passed over otherwise);
// raises 62 when the data ends first.
void StreamBytes(FieldReader& reader, std::uint64_t count, TextSink* sink);

// The bytes of the reader's next line, as ReadLine would return them, as a source of their own
// (for reading the fields of one line); the line end is consumed and not delivered.
class LineBytes : public ByteSource {
 public:
  explicit LineBytes(FieldReader& reader) : reader_(reader) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override;

 private:
  FieldReader& reader_;
  bool ended_ = false;
  bool after_line_feed_ = false;
};

}  // namespace halfcell
