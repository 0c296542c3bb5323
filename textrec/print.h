// The print rule: a line is written as items (text, number, integer) each followed by a
// separator (join, a 14-column zone, or the line end) on a channel, which is the screen or
// one open output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "textrec/number_text.h"

namespace halfcell {

enum class Separator { kJoin, kZone, kLineEnd };

// Print zones are this many columns wide.
inline constexpr int kZoneWidth = 14;
// Spaces from a print column to the start of the next zone.
inline constexpr int ZonePad(int column) { return kZoneWidth - column % kZoneWidth; }

class PrintChannel {
 public:
  virtual ~PrintChannel() = default;
  // Characters already on the line, from 0.
  virtual int PrintColumn() const = 0;
  // 80 on the screen; 0 for a file, whose lines are never broken.
  virtual int LineWidth() const = 0;
  virtual void PutChar(std::uint8_t character) = 0;
  // The characters of one item, in order; a channel may take them in one step.
  virtual void PutText(std::string_view text) {
    for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  }
  virtual void PutLineEnd() = 0;
};

// Text laid out by the print rule of a file channel (no line width) and held in memory, so
// that output built item by item reaches its file in one piece: the same bytes in the same
// blocks, without the file's work per item. Its own overloads of PrintString and PrintNumber
// below apply the same rule without a virtual call per item.
class PrintBuffer final : public PrintChannel {
 public:
  int PrintColumn() const override { return column_; }
  int LineWidth() const override { return 0; }
  void PutChar(std::uint8_t character) override;
  void PutText(std::string_view text) override;
  void PutLineEnd() override {
    char* at = Room(2);
    at[0] = '\r';
    at[1] = '\n';
    size_ += 2;
    column_ = 0;
    restarted_ = true;
  }
  // Puts the text of another buffer, laid out from the start of a line, as PutText would.
  void PutBuffered(const PrintBuffer& piece) {
    // A short piece, such as a zone of the XYZ file, is copied as a fixed block of
    // kShortPiece bytes, which needs no call; both buffers hold at least that much.
    if (piece.size_ <= kShortPiece && piece.capacity_ >= kShortPiece) {
      std::memcpy(Room(kShortPiece), piece.bytes_.get(), kShortPiece);
    } else if (piece.size_ != 0) {
      std::memcpy(Room(piece.size_), piece.bytes_.get(), piece.size_);
    }
    size_ += piece.size_;
    column_ = piece.restarted_ ? piece.column_ : column_ + piece.column_;
    restarted_ = restarted_ || piece.restarted_;
  }
  std::string_view Text() const { return {bytes_.get(), size_}; }
  std::size_t Size() const { return size_; }
  void Clear() {
    size_ = 0;
    column_ = 0;
    restarted_ = false;
  }

 private:
  friend void PrintNumber(PrintBuffer& buffer, float value, Separator separator);
  friend void PrintString(PrintBuffer& buffer, std::string_view text, Separator separator);
  // Room for `count` more bytes at the end.
  char* Room(std::size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return bytes_.get() + size_;
  }
  static constexpr std::size_t kShortPiece = 32;
  void Grow(std::size_t count);
  void Separate(Separator separator) {
    if (separator == Separator::kZone) {
      static constexpr char kSpaces[kZoneWidth + 1] = "              ";
      const int pad = ZonePad(column_);
      std::memcpy(Room(kZoneWidth), kSpaces, kZoneWidth);
      size_ += static_cast<std::size_t>(pad);
      column_ += pad;
    } else if (separator == Separator::kLineEnd) {
      PutLineEnd();
    }
  }
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  int column_ = 0;
  // Whether a CR has started the line again since the buffer was cleared.
  bool restarted_ = false;
};

void PrintString(PrintChannel& channel, std::string_view text, Separator separator);
void PrintNumber(PrintChannel& channel, float value, Separator separator);
void PrintInteger(PrintChannel& channel, std::int16_t value, Separator separator);
// Inline, like PrintNumber below: the work file prints a line per token.
inline void PrintString(PrintBuffer& buffer, std::string_view text, Separator separator) {
  if (separator == Separator::kLineEnd) {
    // The line ends here, so whatever columns the text takes, the next line starts at 0.
    char* at = buffer.Room(text.size() + 2);
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\r';
    at[text.size() + 1] = '\n';
    buffer.size_ += text.size() + 2;
    buffer.column_ = 0;
    buffer.restarted_ = true;
    return;
  }
  buffer.PutText(text);
  buffer.Separate(separator);
}
// Inline: the grid and XYZ files print several numbers per cell.
inline void PrintNumber(PrintBuffer& buffer, float value, Separator separator) {
  char* at = buffer.Room(kLongestNumberText + 1);
  const std::size_t length = CopyNumberText(value, at);
  at[length] = ' ';
  buffer.size_ += length + 1;
  // A number text is all printable, so the column moves by its length.
  buffer.column_ += static_cast<int>(length + 1);
  buffer.Separate(separator);
}

}  // namespace halfcell
