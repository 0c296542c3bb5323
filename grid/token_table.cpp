#include "grid/token_table.h"

#include <cstring>

namespace halfcell {

namespace {

// Small enough that a block is taken from the heap a piece at a time and that a few of them
// cost nothing beside a survey; large enough that a survey of 150 MB needs a few thousand.
constexpr std::size_t kBlockBytes = 64 * 1024 - 64;

}  // namespace

void TokenStore::clear() {
  blocks_.clear();
  count_ = 0;
}

void TokenStore::AddBlock(std::size_t bytes) {
  Block block;
  block.capacity = bytes > kBlockBytes ? bytes : kBlockBytes;
  block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
  blocks_.push_back(std::move(block));
}

void TokenStore::PushLongReading(std::string_view token) {
  const auto length = static_cast<std::uint64_t>(token.size());
  char* at = Reserve(1 + sizeof length + token.size());
  *at = static_cast<char>(kLongReading);
  std::memcpy(at + 1, &length, sizeof length);
  std::memcpy(at + 1 + sizeof length, token.data(), token.size());
}

}  // namespace halfcell
