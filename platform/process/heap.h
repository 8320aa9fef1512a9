// A heap of a fixed size that answers "largest free block" and "total free"
// as a DOS program's heap does, so memory checks keep their meaning. Blocks
// come from one arena, first fit, rounded up to 8 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class Heap {
 public:
  static constexpr size_t kGranularity = 8;
  static constexpr size_t kDefaultSize = 512 * 1024;

  explicit Heap(size_t size = kDefaultSize);
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // nullptr when no free block holds `size` bytes.
  void* Allocate(size_t size);
  // `size` is the size given to Allocate.
  void Free(void* block, size_t size);
  size_t LargestFreeBlock() const;
  size_t TotalFree() const;
  size_t Size() const { return size_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  size_t size_;
};

Heap& ProgramHeap();
// Installs `heap` (nullptr restores the program's own); returns the previous.
Heap* SetProgramHeap(Heap* heap);

}  // namespace platform
