// The program heap: one arena, first fit, blocks rounded up to 8 bytes, free
// neighbours merged, so LargestFreeBlock and TotalFree mean what they mean to
// a DOS program.
#include "platform/process/heap.h"

#include <cstdlib>
#include <iterator>
#include <map>

namespace platform {

namespace {

struct FreeArena {
  void operator()(std::max_align_t* arena) const { std::free(arena); }
};

}  // namespace

struct Heap::Impl {
  // Zeroed by calloc, which for an arena of this size gets fresh pages from
  // the system that are zero already: no page is touched before it is used.
  std::unique_ptr<std::max_align_t[], FreeArena> arena;
  std::map<size_t, size_t> freeBlocks;  // offset -> length, in address order
  size_t totalFree = 0;
};

namespace {

size_t RoundUp(size_t size) {
  if (size == 0) size = 1;
  return (size + Heap::kGranularity - 1) / Heap::kGranularity * Heap::kGranularity;
}

}  // namespace

Heap::Heap(size_t size) : impl_(std::make_unique<Impl>()), size_(size / kGranularity * kGranularity) {
  size_t words = (size_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  impl_->arena.reset(
      static_cast<std::max_align_t*>(std::calloc(words == 0 ? 1 : words, sizeof(std::max_align_t))));
  if (!impl_->arena) std::abort();  // the program's memory budget is not there
  if (size_ > 0) impl_->freeBlocks[0] = size_;
  impl_->totalFree = size_;
}

Heap::~Heap() = default;

void* Heap::Allocate(size_t size) {
  if (size > size_) return nullptr;
  size_t want = RoundUp(size);
  for (auto it = impl_->freeBlocks.begin(); it != impl_->freeBlocks.end(); ++it) {
    if (it->second < want) continue;
    size_t offset = it->first;
    size_t left = it->second - want;
    impl_->freeBlocks.erase(it);
    if (left > 0) impl_->freeBlocks[offset + want] = left;
    impl_->totalFree -= want;
    return reinterpret_cast<uint8_t*>(impl_->arena.get()) + offset;
  }
  return nullptr;
}

void Heap::Free(void* block, size_t size) {
  if (block == nullptr) return;
  auto* base = reinterpret_cast<uint8_t*>(impl_->arena.get());
  auto* p = static_cast<uint8_t*>(block);
  size_t length = RoundUp(size);
  // A block that is not one of ours, or overlaps a free one, is a program
  // fault: stop rather than corrupt the heap.
  if (p < base || p + length > base + size_ || (p - base) % kGranularity != 0) std::abort();
  size_t offset = static_cast<size_t>(p - base);
  auto next = impl_->freeBlocks.lower_bound(offset);
  if (next != impl_->freeBlocks.end() && next->first < offset + length) std::abort();
  if (next != impl_->freeBlocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > offset) std::abort();
  }
  impl_->totalFree += length;
  if (next != impl_->freeBlocks.end() && next->first == offset + length) {
    length += next->second;
    next = impl_->freeBlocks.erase(next);
  }
  if (next != impl_->freeBlocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      prev->second += length;
      return;
    }
  }
  impl_->freeBlocks[offset] = length;
}

size_t Heap::LargestFreeBlock() const {
  size_t largest = 0;
  for (const auto& [offset, length] : impl_->freeBlocks) {
    if (length > largest) largest = length;
  }
  return largest;
}

size_t Heap::TotalFree() const { return impl_->totalFree; }

namespace {
Heap* g_installedHeap = nullptr;  // SetProgramHeap's choice; null: the program's own
}  // namespace

Heap& ProgramHeap() {
  static Heap heap;
  return g_installedHeap ? *g_installedHeap : heap;
}

Heap* SetProgramHeap(Heap* heap) {
  Heap* previous = &ProgramHeap();
  g_installedHeap = heap;
  return previous;
}

}  // namespace platform
