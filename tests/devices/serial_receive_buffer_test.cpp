/*
 * Checks the ring that holds received characters until the main flow takes them. Deliver puts
 * blocks in, Take removes the oldest characters, and TakeError hands over a pending error
 * separately, so an error costs none of the characters already stored. Line errors and overflows
 * are cleared by being reported, while a gone device keeps failing until Empty.
 */
#include "devices/serial_receive_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace halfcell::platform {
namespace {

void Deliver(ReceiveBuffer& buffer, const std::string& text, bool line_error = false) {
  buffer.Deliver(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), line_error);
}

std::string Letters(std::size_t n, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

TEST(ReceiveBuffer, CharactersComeOutInArrivalOrderAcrossTheWrap) {
  ReceiveBuffer buffer;
  const std::string first = Letters(500);
  const std::string second = Letters(300, 'A');
  Deliver(buffer, first);
  EXPECT_EQ(buffer.Take(400), first.substr(0, 400));
  // The 100 characters left over plus these 300 make 400, which fits, but writing resumes at 500
  // and so wraps after 12 more.
  Deliver(buffer, second);  // runs past the end of the ring
  EXPECT_EQ(buffer.Count(), 400u);
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Take(400), first.substr(400) + second);
  EXPECT_FALSE(buffer.Waiting());
}

TEST(ReceiveBuffer, TheCharacterPast512IsDroppedAndTheNextReadMeetsOneOverflow) {
  // One character too many is as much an overflow as many, in one block or after a full one.
  const struct {
    std::size_t first, second;
    bool overflow;
  } cases[] = {
      {kReceiveBufferSize + 3, 0, true}, {kReceiveBufferSize + 1, 0, true},
      {kReceiveBufferSize, 1, true},     {kReceiveBufferSize - 1, 2, true},
      {kReceiveBufferSize, 0, false},    {kReceiveBufferSize - 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    ReceiveBuffer buffer;
    const std::string sent = Letters(c.first + c.second);
    Deliver(buffer, sent.substr(0, c.first));
    Deliver(buffer, sent.substr(c.first));
    EXPECT_EQ(buffer.Count(), std::min(sent.size(), kReceiveBufferSize));
    // Received counts dropped characters too: for 512 + 3 it gives 515 while Count stays at 512.
    EXPECT_EQ(buffer.Received(), sent.size());
    EXPECT_EQ(buffer.TakeError(), c.overflow ? err::kBufferOverflow : 0);
    EXPECT_EQ(buffer.TakeError(), 0);
    // The newest characters are the ones lost; the first 512 stay intact.
    EXPECT_EQ(buffer.Take(buffer.Count()), sent.substr(0, kReceiveBufferSize));
  }
}

TEST(ReceiveBuffer, ALineErrorComesBeforeAnOverflowAndClearsIt) {
  ReceiveBuffer buffer;
  // One block raises both conditions. Reporting the line error clears the overflow as well, so the
  // second TakeError gives 0, yet the 512 stored characters remain.
  Deliver(buffer, Letters(kReceiveBufferSize + 1), /*line_error=*/true);
  EXPECT_EQ(buffer.TakeError(), err::kDeviceIoError);
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Count(), kReceiveBufferSize);
}

TEST(ReceiveBuffer, AnErrorAloneIsSomethingWaiting) {
  ReceiveBuffer buffer;
  EXPECT_FALSE(buffer.Waiting());
  // No characters arrive, but Waiting must still turn true, or a caller that checks it first would
  // not learn of the error.
  Deliver(buffer, "", /*line_error=*/true);
  EXPECT_TRUE(buffer.Waiting());
  EXPECT_EQ(buffer.TakeError(), err::kDeviceIoError);
  EXPECT_FALSE(buffer.Waiting());
}

TEST(ReceiveBuffer, AGoneDeviceFailsEveryReadUntilTheBufferIsEmptied) {
  ReceiveBuffer buffer;
  Deliver(buffer, "ab");
  buffer.MarkGone();
  EXPECT_EQ(buffer.TakeError(), err::kDeviceIoError);
  EXPECT_EQ(buffer.TakeError(), err::kDeviceIoError);
  EXPECT_TRUE(buffer.Waiting());
  buffer.Empty();
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Count(), 0u);
  EXPECT_FALSE(buffer.Waiting());
  // Empty drops the characters and the gone state but leaves the running total alone.
  EXPECT_EQ(buffer.Received(), 2u);
}

}  // namespace
}  // namespace halfcell::platform
