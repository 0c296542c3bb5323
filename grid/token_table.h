// The token table: the tokens of the survey being converted, kept compact, with a reading too
// long to hold left where it stands in the survey file, so that the table's memory does not
// follow the length of any field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "grid/tokens.h"

namespace halfcell {

// One token as the table gives it back. A reading is either its text, held here, or a place in
// the survey file: a run of lines that are, byte for byte, the work file's lines for the
// readings they hold, or a text field to read again.
struct StoredToken {
  enum class Held : std::uint8_t { kText, kSurveyLines, kSurveyField };
  TokenKind kind = TokenKind::kReading;
  Held held = Held::kText;
  std::string_view text;     // kText: the reading's text, or the marker's own
  std::uint64_t offset = 0;  // kSurveyLines and kSurveyField: where they begin in the survey
  std::uint64_t bytes = 0;   // kSurveyLines: their bytes, each line ended by CR LF;
                             // kSurveyField: the length of its text
  std::uint64_t lines = 0;   // kSurveyLines: how many readings they hold
};

// Every token stored, in file order, as one stream of bytes: a mark byte per token (a marker
// token is its mark alone; a reading's mark gives the length of its text, which follows). An
// object per token (an 8-byte line costs over 40 bytes that way) is out. The stream lives in
// blocks that are never moved, so growing it never holds two copies.
class TokenStore {
 public:
  void clear();
  void push_back(std::string_view token) { push_back(KindOf(token), token); }
  // For a token already classified. Inline: it runs for every token of a survey.
  void push_back(TokenKind kind, std::string_view token) {
    ++count_;
    open_lines_ = nullptr;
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
    if (token.size() >= kLongText) {
      PushLongText(token);
      return;
    }
    char* at = Reserve(1 + token.size());
    *at = static_cast<char>(token.size());
    if (!token.empty()) std::memcpy(at + 1, token.data(), token.size());
  }
  // A reading whose text and CR LF are the `bytes` at `offset` of the survey; one that follows
  // the last such reading directly, with nothing stored between, joins its run.
  void PushSurveyLine(std::uint64_t offset, std::uint64_t bytes);
  // A reading that is the text field beginning at `offset` of the survey, `length` long.
  void PushSurveyField(std::uint64_t offset, std::uint64_t length);
  std::size_t size() const { return count_; }

  // Calls visit(const StoredToken&) for every token in order; a run of lines comes as one.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    StoredToken token;
    for (const Block& block : blocks_) {
      const char* at = block.bytes.get();
      const char* const end = at + block.used;
      while (at < end) {
        const auto mark = static_cast<unsigned char>(*at++);
        token.kind = TokenKind::kReading;
        token.held = StoredToken::Held::kText;
        if (mark < kLongText) {
          token.text = std::string_view(at, mark);
          at += mark;
        } else if (mark == kLongText) {
          std::uint64_t length;
          std::memcpy(&length, at, sizeof length);
          at += sizeof length;
          token.text = std::string_view(at, length);
          at += length;
        } else if (mark == kSurveyLines) {
          Lines lines;
          std::memcpy(&lines, at, sizeof lines);
          at += sizeof lines;
          token.held = StoredToken::Held::kSurveyLines;
          token.offset = lines.offset;
          token.bytes = lines.bytes;
          token.lines = lines.lines;
        } else if (mark == kSurveyField) {
          std::memcpy(&token.offset, at, sizeof token.offset);
          std::memcpy(&token.bytes, at + sizeof token.offset, sizeof token.bytes);
          at += sizeof token.offset + sizeof token.bytes;
          token.held = StoredToken::Held::kSurveyField;
        } else if (mark == kEndOfRowMark) {
          token.kind = TokenKind::kEndOfRow;
          token.text = kEndOfRowToken;
        } else if (mark == kMissingReadingMark) {
          token.kind = TokenKind::kMissingReading;
          token.text = kMissingReadingToken;
        } else {
          token.kind = TokenKind::kEndOfSurvey;
          token.text = kEndOfSurveyToken;
        }
        visit(token);
      }
    }
  }

 private:
  // Mark bytes. Below kLongText a mark is the length of the reading's text; a longer text has
  // its length in the eight bytes after the mark, a run of lines its Lines, a field its offset and
  // length.
  static constexpr unsigned char kLongText = 0xFA;
  static constexpr unsigned char kSurveyLines = 0xFB;
  static constexpr unsigned char kSurveyField = 0xFC;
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
  void PushLongText(std::string_view token);
  std::vector<Block> blocks_;
  std::size_t count_ = 0;

  struct Lines {
    std::uint64_t offset;
    std::uint64_t bytes;
    std::uint64_t lines;
  };
  // While the token stored last is a run of lines: where its Lines is in the stream.
  char* open_lines_ = nullptr;
};

}  // namespace halfcell
