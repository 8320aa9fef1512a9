// Engine records kept in blocks of the program heap, as the engine's memory
// checks expect: a block is taken only when the largest free block holds it.
#pragma once
#include <cstddef>
#include <new>

#include "platform/process/heap.h"

namespace db {

// `count` value-initialised objects of a trivially destructible type, or
// nullptr when the heap has no block large enough.
template <typename T>
T* HeapNew(size_t count = 1) {
  size_t size = sizeof(T) * count;
  platform::Heap& heap = platform::ProgramHeap();
  if (heap.LargestFreeBlock() < size) return nullptr;
  void* block = heap.Allocate(size);
  if (!block) return nullptr;
  T* objects = static_cast<T*>(block);
  for (size_t i = 0; i < count; ++i) new (objects + i) T();
  return objects;
}

template <typename T>
void HeapDelete(T* objects, size_t count = 1) {
  if (objects) platform::ProgramHeap().Free(objects, sizeof(T) * count);
}

}  // namespace db
