// The page cache: one ring of page buffers shared by every open table,
// built once from a heap budget, least recently used reused first, a dirty
// page written (compacted) before its buffer is reused.
//
// Ring: a circular doubly linked list. Head is the least recently used
// buffer, Head->Prev the most recently used.
#pragma once
#include <cstdint>

#include "db/index_page.h"
#include "db/table.h"
#include "platform/process/heap.h"

namespace db {

// Heap bytes each buffer counts for (the image and its bookkeeping).
constexpr int32_t kPageBufferHeapBytes = 2443;
constexpr uint16_t kMinPageBuffers = 8;

struct PageBuffer {
  uint8_t* Image = nullptr;  // kExpandedPageBytes, expanded form; a heap block
  Table* Owner = nullptr;    // none = the buffer is free
  int32_t PageNumber = 0;
  bool Dirty = false;
  bool Journaled = false;    // its earlier state is in the journal
  uint8_t FileNumber = 0;    // index number k
  PageBuffer* Prev = nullptr;
  PageBuffer* Next = nullptr;
};

struct PageRing {
  PageBuffer* Head = nullptr;
  uint16_t Count = 0;
  platform::Heap* Heap = nullptr;  // where the images were taken from
};

// Builds the ring from the program heap, leaving `keepFree` bytes: a buffer
// for every whole 2443 bytes above it. Fewer than 8: 10000, none kept.
uint16_t AllocatePageBuffers(int32_t keepFree);
// The buffer holding page `page` of index k of the table (read and expanded
// when not cached), made the most recently used; nullptr on failure. A page
// whose entry count is outside 0 to 62 fails with 10130 and is not cached;
// so does a page number below 1. A page past the end of the file: 10070.
PageBuffer* FetchPage(Table& table, int32_t page, int k);
void TouchPage(PageBuffer* buffer);
// Writes the page (compacted, 6 + m x (K + 9) bytes) to its index file.
// A journaled page of an unshared journal-mode table first commits the
// dialog file so that the journal reaches the disk before the page.
bool WritePage(PageBuffer* buffer, bool release);
bool FlushTablePages(Table& table, bool release);
// FlushTablePages, then the modified index headers.
bool FlushTable(Table& table, bool release);
// Frees the table's buffers unwritten; the ring order stays.
void DiscardTablePages(Table& table);

// The ring itself (for the journal replay and tests).
PageRing& Ring();
// Engine start: frees every buffer back to the program heap; count 0.
void ResetPageCache();

}  // namespace db
