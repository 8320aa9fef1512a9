#include "platform/process/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(HeapTest, AccountsInEightByteBlocksFirstFitAndMerges) {
  Heap heap(1024);
  EXPECT_EQ(heap.TotalFree(), 1024u);
  void* a = heap.Allocate(1);    // 8
  void* b = heap.Allocate(100);  // 104
  void* c = heap.Allocate(16);   // 16
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap.TotalFree(), 1024u - 8 - 104 - 16);
  EXPECT_EQ(heap.LargestFreeBlock(), 1024u - 128);
  std::memset(b, 0xAB, 100);

  heap.Free(b, 100);
  EXPECT_EQ(heap.LargestFreeBlock(), 1024u - 128);  // the hole is smaller than the tail
  void* d = heap.Allocate(50);                       // first fit: into the hole
  EXPECT_EQ(d, b);
  heap.Free(d, 50);
  heap.Free(a, 1);
  EXPECT_EQ(heap.LargestFreeBlock(), 1024u - 128);
  heap.Free(c, 16);  // joins the hole before it and the tail after it
  EXPECT_EQ(heap.LargestFreeBlock(), 1024u);
  EXPECT_EQ(heap.TotalFree(), 1024u);
}

TEST(HeapTest, RefusesWhatNoBlockHolds) {
  Heap heap(64);
  void* a = heap.Allocate(24);
  void* b = heap.Allocate(16);
  void* c = heap.Allocate(24);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap.Allocate(1), nullptr);
  heap.Free(a, 24);
  heap.Free(c, 24);
  EXPECT_EQ(heap.TotalFree(), 48u);
  EXPECT_EQ(heap.LargestFreeBlock(), 24u);
  EXPECT_EQ(heap.Allocate(32), nullptr);  // enough in total, not in one block
  EXPECT_NE(heap.Allocate(24), nullptr);
}

TEST(HeapTest, ProgramHeapIsHalfAMegabyteAndReplaceable) {
  EXPECT_EQ(ProgramHeap().Size(), 512u * 1024);
  Heap small(256);
  Heap* previous = SetProgramHeap(&small);
  EXPECT_EQ(&ProgramHeap(), &small);
  SetProgramHeap(nullptr);
  EXPECT_EQ(&ProgramHeap(), previous);
}

}  // namespace
}  // namespace platform
