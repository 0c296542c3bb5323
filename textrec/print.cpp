#include "textrec/print.h"

#include <string>

#include "textrec/number_text.h"

namespace halfcell {
namespace {

constexpr int kZoneWidth = 14;

void PrintItem(PrintChannel& channel, std::string_view item, Separator separator) {
  int width = channel.LineWidth();
  if (width > 0) {
    int column = channel.PrintColumn();
    if (column != 0 && static_cast<int>(item.size()) > width - column) channel.PutLineEnd();
  }
  channel.PutText(item);

  switch (separator) {
    case Separator::kJoin:
      break;
    case Separator::kZone: {
      int column = channel.PrintColumn();
      int pad = kZoneWidth - column % kZoneWidth;
      // The screen moves to the next line rather than open a zone it has no room to fill.
      if (width > 0 && width - column < pad + kZoneWidth) {
        channel.PutLineEnd();
      } else {
        static constexpr char kSpaces[kZoneWidth + 1] = "              ";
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

void PrintString(PrintChannel& channel, std::string_view text, Separator separator) {
  PrintItem(channel, text, separator);
}

void PrintNumber(PrintChannel& channel, float value, Separator separator) {
  std::string item = NumberText(value);
  item += ' ';
  PrintItem(channel, item, separator);
}

void PrintInteger(PrintChannel& channel, std::int16_t value, Separator separator) {
  std::string item = IntegerText(value);
  item += ' ';
  PrintItem(channel, item, separator);
}

}  // namespace halfcell
