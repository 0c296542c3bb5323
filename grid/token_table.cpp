#include <cstring>

#include "grid/records.h"

namespace halfcell {

TokenStore TokenTable;

namespace {

// Mark bytes. Below kLongReading a mark is the length of the reading's text; a longer text
// has its length in the four bytes after the mark.
constexpr unsigned char kLongReading = 0xFC;
constexpr unsigned char kEndOfSurveyMark = 0xFD;
constexpr unsigned char kMissingReadingMark = 0xFE;
constexpr unsigned char kEndOfRowMark = 0xFF;
// Small enough that a block is taken from the heap a piece at a time and that a few of them
// cost nothing beside a survey; large enough that a survey of 150 MB needs a few thousand.
constexpr std::size_t kBlockBytes = 64 * 1024 - 64;

}  // namespace

TokenKind KindOf(std::string_view token) {
  // All three markers are six characters "-57..."; one comparison settles most readings.
  if (token.size() != 6 || token.compare(0, 3, "-57") != 0) return TokenKind::kReading;
  if (token == kEndOfRowToken) return TokenKind::kEndOfRow;
  if (token == kMissingReadingToken) return TokenKind::kMissingReading;
  if (token == kEndOfSurveyToken) return TokenKind::kEndOfSurvey;
  return TokenKind::kReading;
}

void TokenStore::clear() {
  blocks_.clear();
  count_ = 0;
}

char* TokenStore::Reserve(std::size_t bytes) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
    Block block;
    block.capacity = bytes > kBlockBytes ? bytes : kBlockBytes;
    block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  char* at = block.bytes.get() + block.used;
  block.used += bytes;
  return at;
}

void TokenStore::push_back(std::string_view token) {
  ++count_;
  switch (KindOf(token)) {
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
  if (token.size() < kLongReading) {
    char* at = Reserve(1 + token.size());
    *at = static_cast<char>(token.size());
    std::memcpy(at + 1, token.data(), token.size());
    return;
  }
  const auto length = static_cast<std::uint64_t>(token.size());
  char* at = Reserve(1 + sizeof length + token.size());
  *at = static_cast<char>(kLongReading);
  std::memcpy(at + 1, &length, sizeof length);
  std::memcpy(at + 1 + sizeof length, token.data(), token.size());
}

TokenStore::Iterator::Iterator(const TokenStore* store, std::size_t block, std::size_t offset)
    : store_(store), block_(block), offset_(offset) {
  SkipExhaustedBlocks();
}

void TokenStore::Iterator::SkipExhaustedBlocks() {
  while (block_ < store_->blocks_.size() && offset_ == store_->blocks_[block_].used) {
    ++block_;
    offset_ = 0;
  }
}

TokenStore::Token TokenStore::Iterator::operator*() const {
  const char* at = store_->blocks_[block_].bytes.get() + offset_;
  const auto mark = static_cast<unsigned char>(*at);
  switch (mark) {
    case kEndOfRowMark:
      return {TokenKind::kEndOfRow, kEndOfRowToken};
    case kMissingReadingMark:
      return {TokenKind::kMissingReading, kMissingReadingToken};
    case kEndOfSurveyMark:
      return {TokenKind::kEndOfSurvey, kEndOfSurveyToken};
    case kLongReading: {
      std::uint64_t length;
      std::memcpy(&length, at + 1, sizeof length);
      return {TokenKind::kReading, std::string_view(at + 1 + sizeof length, length)};
    }
    default:
      return {TokenKind::kReading, std::string_view(at + 1, mark)};
  }
}

TokenStore::Iterator& TokenStore::Iterator::operator++() {
  const char* at = store_->blocks_[block_].bytes.get() + offset_;
  const auto mark = static_cast<unsigned char>(*at);
  if (mark >= kEndOfSurveyMark) {
    offset_ += 1;
  } else if (mark == kLongReading) {
    std::uint64_t length;
    std::memcpy(&length, at + 1, sizeof length);
    offset_ += 1 + sizeof length + length;
  } else {
    offset_ += 1 + mark;
  }
  SkipExhaustedBlocks();
  return *this;
}

}  // namespace halfcell
