// Large blocks of memory straight from the system, for data that grows with a survey and is
// given back whole (the survey's bytes as the conversion read them). Each block is a mapping
// of its own; one of 2 MiB or more the kernel may back with huge pages, so that filling it
// costs a few page faults rather than one per 4 KiB, which on a large survey cost more than
// reading it. Taking a block that the system cannot give fails with std::bad_alloc, like any
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halfcell::platform {

class MemoryBlock {
 public:
  MemoryBlock() = default;
  // At least `bytes`, uninitialised; throws std::bad_alloc.
  explicit MemoryBlock(std::size_t bytes);
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void Release() noexcept;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace halfcell::platform
