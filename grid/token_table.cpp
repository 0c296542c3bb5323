/*
 * Writes the larger records of the token stream, each a mark byte followed by its numbers or text,
 * and adds the blocks that hold them. Numbers go through memcpy because a record can begin at any
 * byte.
 */
#include "grid/token_table.h"

#include <cstring>

namespace halfcell {

namespace {

// Small enough that a block is taken from the heap a piece at a time and that a few of them
// cost nothing beside a survey.
constexpr std::size_t kBlockBytes = 64 * 1024 - 64;

}  // namespace

void TokenStore::clear() {
  blocks_.clear();
  count_ = 0;
  // It would otherwise point into a block just freed.
  open_lines_ = nullptr;
}

void TokenStore::PushSurveyLine(std::uint64_t offset, std::uint64_t bytes) {
  ++count_;
  if (open_lines_ != nullptr) {
    Lines lines;
    std::memcpy(&lines, open_lines_, sizeof lines);
    // A run of 20 bytes at offset 100 takes in a line at 120; a line at 125 starts a new run.
    if (lines.offset + lines.bytes == offset) {
      lines.bytes += bytes;
      lines.lines += 1;
      std::memcpy(open_lines_, &lines, sizeof lines);
      return;
    }
  }
  char* at = Reserve(1 + sizeof(Lines));
  *at = static_cast<char>(kSurveyLines);
  const Lines lines{offset, bytes, 1};
  std::memcpy(at + 1, &lines, sizeof lines);
  open_lines_ = at + 1;
}

void TokenStore::PushSurveyField(std::uint64_t offset, std::uint64_t length) {
  ++count_;
  open_lines_ = nullptr;
  char* at = Reserve(1 + sizeof offset + sizeof length);
  *at = static_cast<char>(kSurveyField);
  std::memcpy(at + 1, &offset, sizeof offset);
  std::memcpy(at + 1 + sizeof offset, &length, sizeof length);
}

void TokenStore::AddBlock(std::size_t bytes) {
  Block block;
  // A record is never split between blocks, so one above 65472 bytes gets a block of its own size.
  block.capacity = bytes > kBlockBytes ? bytes : kBlockBytes;
  block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
  blocks_.push_back(std::move(block));
}

// push_back has already counted the token and closed the open run.
void TokenStore::PushLongText(std::string_view token) {
  const auto length = static_cast<std::uint64_t>(token.size());
  char* at = Reserve(1 + sizeof length + token.size());
  *at = static_cast<char>(kLongText);
  std::memcpy(at + 1, &length, sizeof length);
  std::memcpy(at + 1 + sizeof length, token.data(), token.size());
}

}  // namespace halfcell
