// The token table: every token of the survey being converted, kept compact enough that a
// survey far beyond the grid's limit can still be read to its end and refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "grid/tokens.h"

namespace halfcell {

// Every token of a survey, in file order, held as one stream of bytes: a mark byte per token
// (a marker token is its mark alone; a reading's mark gives the length of its text, which
// follows). A survey many times the grid's size must still be read to the end before it can
// be refused, so an object per token (an 8-byte line costs over 40 bytes that way) is out.
// The stream lives in blocks that are never moved, so growing it never holds two copies.
class TokenStore {
 public:
  void clear();
  void push_back(std::string_view token) { push_back(KindOf(token), token); }
  // For a token already classified. Inline: it runs for every token of a survey.
  void push_back(TokenKind kind, std::string_view token) {
    ++count_;
    switch (kind) {
      case TokenKind::kEndOfRow:
        *Reserve(1) = static_cast<char>(kEndOfRowMark);
        return;
      case TokenKind::kMissingReading:
        *Reserve(1) = static_cast<char>(kMissingReadingMark);
        return;
      case TokenKind::kEndOfSurvey:
        *Reserve(1) = static_cast<char>(kEndOfSurveyMark);
        return;
      case TokenKind::kReading:
        break;
    }
    if (token.size() >= kLongReading) {
      PushLongReading(token);
      return;
    }
    char* at = Reserve(1 + token.size());
    *at = static_cast<char>(token.size());
    if (!token.empty()) std::memcpy(at + 1, token.data(), token.size());
  }
  std::size_t size() const { return count_; }

  // Calls visit(kind, text) for every token in order; a marker's text is its own.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const Block& block : blocks_) {
      const char* at = block.bytes.get();
      const char* const end = at + block.used;
      while (at < end) {
        const auto mark = static_cast<unsigned char>(*at++);
        if (mark < kLongReading) {
          visit(TokenKind::kReading, std::string_view(at, mark));
          at += mark;
        } else if (mark == kLongReading) {
          std::uint64_t length;
          std::memcpy(&length, at, sizeof length);
          at += sizeof length;
          visit(TokenKind::kReading, std::string_view(at, length));
          at += length;
        } else if (mark == kEndOfRowMark) {
          visit(TokenKind::kEndOfRow, kEndOfRowToken);
        } else if (mark == kMissingReadingMark) {
          visit(TokenKind::kMissingReading, kMissingReadingToken);
        } else {
          visit(TokenKind::kEndOfSurvey, kEndOfSurveyToken);
        }
      }
    }
  }

 private:
  // Mark bytes. Below kLongReading a mark is the length of the reading's text; a longer text
  // has its length in the eight bytes after the mark.
  static constexpr unsigned char kLongReading = 0xFC;
  static constexpr unsigned char kEndOfSurveyMark = 0xFD;
  static constexpr unsigned char kMissingReadingMark = 0xFE;
  static constexpr unsigned char kEndOfRowMark = 0xFF;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::size_t capacity = 0;
  };
  // Room for `bytes` more at the end of the stream.
  char* Reserve(std::size_t bytes) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
      AddBlock(bytes);
    }
    Block& block = blocks_.back();
    char* at = block.bytes.get() + block.used;
    block.used += bytes;
    return at;
  }
  void AddBlock(std::size_t bytes);
  void PushLongReading(std::string_view token);
  std::vector<Block> blocks_;
  std::size_t count_ = 0;
};

}  // namespace halfcell
