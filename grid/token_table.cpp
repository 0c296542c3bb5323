#include "grid/token_table.h"

#include <cstring>

namespace halfcell {

namespace {

// Small enough that a block is taken from the heap a piece at a time and that a few of them
// cost nothing beside a survey; large enough that a survey of 150 MB needs a few thousand.
constexpr std::size_t kBlockBytes = 64 * 1024 - 64;

// The rooms of the survey. The first holds a logger's survey whole and costs little to clear;
// a survey with long readings, whose rooms are kept, goes on in rooms large enough that a
// reading seldom lies across two (and is then copied), each a few huge pages.
constexpr std::size_t kFirstRoomBytes = 256 * 1024;
constexpr std::size_t kRoomBytes = 4 * 1024 * 1024;

// A run begins only with a reading this long: a Run in the stream costs more than a copy of a
// short text, and a room that holds a run stays.
constexpr std::size_t kRunsFrom = 64;

}  // namespace

void TokenStore::clear() {
  blocks_.clear();
  count_ = 0;
  open_run_ = nullptr;
  room_ = platform::MemoryBlock();
  room_holds_runs_ = false;
  kept_rooms_.clear();
}

std::span<std::uint8_t> TokenStore::NextBuffer() {
  open_run_ = nullptr;
  if (room_holds_runs_) kept_rooms_.push_back(std::move(room_));
  if (room_.data() == nullptr) {
    room_ = platform::MemoryBlock(kept_rooms_.empty() ? kFirstRoomBytes : kRoomBytes);
  }
  room_holds_runs_ = false;
  return {room_.data(), room_.size()};
}

void TokenStore::PushReadingLine(std::string_view line) {
  const std::string_view text = line.substr(0, line.size() - 2);
  if (open_run_ != nullptr) {
    Run run;
    std::memcpy(&run, open_run_, sizeof run);
    if (run.begin + run.bytes == line.data()) {
      run.bytes += line.size();
      run.lines += 1;
      std::memcpy(open_run_, &run, sizeof run);
      ++count_;
      return;
    }
  }
  const auto* const room = reinterpret_cast<const char*>(room_.data());
  const bool in_room =
      room != nullptr && line.data() >= room && line.data() + line.size() <= room + room_.size();
  if (text.size() < kRunsFrom || !in_room) {
    push_back(TokenKind::kReading, text);
    return;
  }
  ++count_;
  char* at = Reserve(1 + sizeof(Run));
  *at = static_cast<char>(kRun);
  const Run run{line.data(), line.size(), 1};
  std::memcpy(at + 1, &run, sizeof run);
  open_run_ = at + 1;
  room_holds_runs_ = true;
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
