/*
 * Drives ReceiveBuffer directly, with no device or thread: characters go in through Deliver and
 * come out through Take, while errors are collected separately through TakeError. Collecting an
 * error leaves the stored characters in place. Line errors and overflows are cleared by being
 * reported, whereas a gone device keeps failing until Empty.
 */
#include "platform/serial_receive_buffer.h"

#include <gtest/gtest.h>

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
  Deliver(buffer, second);  // runs past the end of the ring
  // 500 in and 400 out leave 100, and 300 more make 400. The limit applies to what is held, not to
  // the 800 delivered in total, so no overflow follows.
  EXPECT_EQ(buffer.Count(), 400u);
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Take(400), first.substr(400) + second);
  EXPECT_FALSE(buffer.Waiting());
}

TEST(ReceiveBuffer, TheCharacterPast512IsDroppedAndTheNextReadMeetsOneOverflow) {
  ReceiveBuffer buffer;
  const std::string sent = Letters(kReceiveBufferSize + 3);
  Deliver(buffer, sent);
  EXPECT_EQ(buffer.Count(), kReceiveBufferSize);
  // The total counts dropped characters too: 515 received, 512 kept.
  EXPECT_EQ(buffer.Received(), sent.size());
  EXPECT_EQ(buffer.TakeError(), err::kBufferOverflow);
  // Three characters were dropped, yet they make a single error.
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Take(kReceiveBufferSize), sent.substr(0, kReceiveBufferSize));
}

TEST(ReceiveBuffer, ALineErrorComesBeforeAnOverflowAndClearsIt) {
  ReceiveBuffer buffer;
  // Leaves both errors pending at once: 513 characters overflow by one, in a block flagged with a
  // line error.
  Deliver(buffer, Letters(kReceiveBufferSize + 1), /*line_error=*/true);
  EXPECT_EQ(buffer.TakeError(), err::kDeviceIoError);
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Count(), kReceiveBufferSize);
}

TEST(ReceiveBuffer, AnErrorAloneIsSomethingWaiting) {
  ReceiveBuffer buffer;
  EXPECT_FALSE(buffer.Waiting());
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
  // Reporting does not clear this one, so a reader cannot go on to wait for a device that is gone.
  EXPECT_EQ(buffer.TakeError(), err::kDeviceIoError);
  EXPECT_TRUE(buffer.Waiting());
  buffer.Empty();
  EXPECT_EQ(buffer.TakeError(), 0);
  EXPECT_EQ(buffer.Count(), 0u);
  EXPECT_FALSE(buffer.Waiting());
  // Emptying discards the two characters but keeps the running total.
  EXPECT_EQ(buffer.Received(), 2u);
}

}  // namespace
}  // namespace halfcell::platform
