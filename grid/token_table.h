// The token table: every token of the survey being converted, kept compact enough that a
// survey far beyond the grid's limit can still be read to its end and refused, and long
// readings kept where the survey was read into rather than copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "grid/tokens.h"
#include "platform/memory_block.h"
#include "textrec/field_reader.h"

namespace halfcell {

// Every token of a survey, in file order, held as one stream of bytes: a mark byte per token
// (a marker token is its mark alone; a reading's mark gives the length of its text, which
// follows). A survey many times the grid's size must still be read to the end before it can
// be refused, so an object per token (an 8-byte line costs over 40 bytes that way) is out.
// The stream lives in blocks that are never moved, so growing it never holds two copies.
//
// The survey itself is read into rooms that the store hands its reader (NextBuffer). A reading
// that stands there exactly as the work file will hold it, its text and CR LF, is not copied:
// the store notes where it lies, and a reading that follows it directly joins the same run, so
// that the work file is written from the survey's bytes a run at a time. A room that holds no
// run is filled again; one that does is kept until the table is cleared.
class TokenStore : public BufferKeeper {
 public:
  void clear();
  void push_back(std::string_view token) { push_back(KindOf(token), token); }
  // For a token already classified. Inline: it runs for every token of a survey.
  void push_back(TokenKind kind, std::string_view token) {
    ++count_;
    open_run_ = nullptr;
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
    if (token.size() >= kRun) {
      PushLongReading(token);
      return;
    }
    char* at = Reserve(1 + token.size());
    *at = static_cast<char>(token.size());
    if (!token.empty()) std::memcpy(at + 1, token.data(), token.size());
  }
  // A reading whose `line`, its text and CR LF, lies in the room last handed out, as read.
  void PushReadingLine(std::string_view line);
  std::size_t size() const { return count_; }

  std::span<std::uint8_t> NextBuffer() override;

  // Calls visit(kind, text, lines) for every token in order, with its text (a marker's own)
  // and 0 lines; a run of readings comes as one call, with their lines, each ended by CR LF,
  // and how many there are.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const Block& block : blocks_) {
      const char* at = block.bytes.get();
      const char* const end = at + block.used;
      while (at < end) {
        const auto mark = static_cast<unsigned char>(*at++);
        if (mark < kRun) {
          visit(TokenKind::kReading, std::string_view(at, mark), std::size_t{0});
          at += mark;
        } else if (mark == kRun) {
          Run run;
          std::memcpy(&run, at, sizeof run);
          at += sizeof run;
          visit(TokenKind::kReading, std::string_view(run.begin, run.bytes), run.lines);
        } else if (mark == kLongReading) {
          std::uint64_t length;
          std::memcpy(&length, at, sizeof length);
          at += sizeof length;
          visit(TokenKind::kReading, std::string_view(at, length), std::size_t{0});
          at += length;
        } else if (mark == kEndOfRowMark) {
          visit(TokenKind::kEndOfRow, kEndOfRowToken, std::size_t{0});
        } else if (mark == kMissingReadingMark) {
          visit(TokenKind::kMissingReading, kMissingReadingToken, std::size_t{0});
        } else {
          visit(TokenKind::kEndOfSurvey, kEndOfSurveyToken, std::size_t{0});
        }
      }
    }
  }

 private:
  // Mark bytes. Below kRun a mark is the length of the reading's text; a longer text has its
  // length in the eight bytes after the mark, and a run its Run.
  static constexpr unsigned char kRun = 0xFB;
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

  struct Run {
    const char* begin;
    std::size_t bytes;
    std::size_t lines;
  };
  // The rooms of the survey: the one the reader fills, and those that hold runs.
  platform::MemoryBlock room_;
  bool room_holds_runs_ = false;
  std::vector<platform::MemoryBlock> kept_rooms_;
  // The last run, while the token that was stored last is its last reading: where its Run is
  // in the stream.
  char* open_run_ = nullptr;
};

}  // namespace halfcell
