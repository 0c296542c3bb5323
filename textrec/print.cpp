/*
 * Lays out items and separators on a print channel, and holds the out-of-line parts of the
 * in-memory buffer. The channel functions turn a value into text and share one routine, which
 * breaks the line, writes the item and then applies the separator. The buffer keeps its column in
 * step with its bytes, since zone padding is worked out from it.
 */
#include "textrec/print.h"

#include <cstring>
#include <string>

#include "textrec/number_text.h"

namespace halfcell {
namespace {

constexpr char kSpaces[kZoneWidth + 1] = "              ";

void PrintItem(PrintChannel& channel, std::string_view item, Separator separator) {
  int width = channel.LineWidth();
  if (width > 0) {
    int column = channel.PrintColumn();
    // At width 80 and column 75, five characters fit and six start a new line. At column 0 an
    // overlong item is written as it is.
    if (column != 0 && static_cast<int>(item.size()) > width - column) channel.PutLineEnd();
  }
  channel.PutText(item);

  switch (separator) {
    case Separator::kJoin:
      break;
    case Separator::kZone: {
      int column = channel.PrintColumn();
      // The pad is 1 to 14, never 0: column 14 gets a whole blank zone. At width 80, column 55
      // pads to 56, but column 56 ends the line.
      int pad = ZonePad(column);
      // The screen moves to the next line rather than open a zone it has no room to fill.
      if (width > 0 && width - column < pad + kZoneWidth) {
        channel.PutLineEnd();
      } else {
        channel.PutText(std::string_view(kSpaces, static_cast<std::size_t>(pad)));
      }
      break;
    }
    case Separator::kLineEnd:
      channel.PutLineEnd();
      break;
  }
}

}  // namespace

void PrintBuffer::Grow(std::size_t count) {
  // Doubling keeps repeated appends cheap. Growing replaces the block, so pointers from an earlier
  // Room no longer hold.
  std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
  while (capacity - size_ < count) capacity *= 2;
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void PrintBuffer::PutChar(std::uint8_t character) {
  *Room(1) = static_cast<char>(character);
  ++size_;
  // Columns count as a file counts them: a CR starts the line again, controls take no column.
  if (character == '\r') {
    column_ = 0;
    restarted_ = true;
  } else if (character >= 32) {
    ++column_;
  }
}

void PrintBuffer::PutText(std::string_view text) {
  if (!text.empty()) std::memcpy(Room(text.size()), text.data(), text.size());
  size_ += text.size();
  // Only what follows the last CR counts: "ab\rcd" leaves column 2.
  std::size_t last_cr = text.rfind('\r');
  if (last_cr != std::string_view::npos) {
    column_ = 0;
    restarted_ = true;
    text.remove_prefix(last_cr + 1);
  }
  for (char c : text) column_ += static_cast<std::uint8_t>(c) >= 32;
}

void PrintString(PrintChannel& channel, std::string_view text, Separator separator) {
  PrintItem(channel, text, separator);
}

void PrintNumber(PrintChannel& channel, float value, Separator separator) {
  std::string item = NumberText(value);
  // The blank belongs to the item, so it counts in the width test: 5 takes three columns.
  item += ' ';
  PrintItem(channel, item, separator);
}

void PrintInteger(PrintChannel& channel, std::int16_t value, Separator separator) {
  std::string item = IntegerText(value);
  item += ' ';
  PrintItem(channel, item, separator);
}

}  // namespace halfcell
