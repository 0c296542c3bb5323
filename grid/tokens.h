// The tokens of a survey file: one field per line, each a reading or one of three markers that
// travel among the readings as numbers of their own: -57328 ends a row, -57296 stands where a
// reading is missing, -57312 ends the survey.
#pragma once

#include <cstdint>
#include <string_view>

namespace halfcell {

inline constexpr std::string_view kEndOfRowToken = "-57328";
inline constexpr std::string_view kMissingReadingToken = "-57296";
inline constexpr std::string_view kEndOfSurveyToken = "-57312";

enum class TokenKind : std::uint8_t { kReading, kEndOfRow, kMissingReading, kEndOfSurvey };
// Inline: every token of a survey is classified.
inline TokenKind KindOf(std::string_view token) {
  // All three markers are six characters "-57..."; one comparison settles most readings.
  if (token.size() != 6 || token.compare(0, 3, "-57") != 0) return TokenKind::kReading;
  if (token == kEndOfRowToken) return TokenKind::kEndOfRow;
  if (token == kMissingReadingToken) return TokenKind::kMissingReading;
  if (token == kEndOfSurveyToken) return TokenKind::kEndOfSurvey;
  return TokenKind::kReading;
}

}  // namespace halfcell
