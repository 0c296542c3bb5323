// Anonymous mappings, aligned to the huge page size and advised for huge pages.
#include "platform/memory_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace halfcell::platform {
namespace {

// The page sizes of the machines the program runs on (x86-64 and arm64 with 4 KiB pages).
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

}  // namespace

MemoryBlock::MemoryBlock(std::size_t bytes) {
  if (bytes == 0) return;
  if (bytes < kHugePage) {
    // Too small for a huge page, which would cost more to clear than the block is worth.
    const std::size_t size = (bytes + kPage - 1) / kPage * kPage;
    void* const start =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(start);
    size_ = size;
    return;
  }
  const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // A mapping is aligned to a page only: one huge page more lets the block start at a huge
  // page's boundary, and the ends cut off are given back at once.
  const std::size_t mapped = size + kHugePage;
  void* const start =
      mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  // The address is only read as a number; the pointers are made from the mapping's own.
  auto* const base = static_cast<std::uint8_t*>(start);
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > at) munmap(start, aligned - at);
  const std::uintptr_t end = aligned + size;
  if (at + mapped > end) munmap(base + (end - at), at + mapped - end);
  data_ = base + (aligned - at);
  size_ = size;
  // Only advice: a kernel without huge pages backs the block with small ones.
  madvise(data_, size_, MADV_HUGEPAGE);
}

MemoryBlock::~MemoryBlock() { Release(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MemoryBlock::Release() noexcept {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace halfcell::platform
