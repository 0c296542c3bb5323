// The print rule: a line is written as items (text, number, integer) each followed by a
// separator (join, a 14-column zone, or the line end) on a channel, which is the screen or
// one open output file.
#pragma once

#include <cstdint>
#include <string_view>

namespace halfcell {

enum class Separator { kJoin, kZone, kLineEnd };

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

void PrintString(PrintChannel& channel, std::string_view text, Separator separator);
void PrintNumber(PrintChannel& channel, float value, Separator separator);
void PrintInteger(PrintChannel& channel, std::int16_t value, Separator separator);

}  // namespace halfcell
