/*
 * Keeps index pages of all open tables in one ring of buffers and moves them between disk and
 * memory. FetchPage looks in the ring first and otherwise reuses the head, writing it back through
 * WritePage if it is dirty, then reads and expands the new page. TouchPage maintains the order of
 * use on which that choice rests. AllocatePageBuffers must have built the ring before a page can
 * be fetched. Callers mark a buffer Dirty after changing its image; the flush functions write such
 * pages, while DiscardTablePages drops them.
 */
#include "db/page_cache.h"

#include <cstring>

#include "db/db_status.h"
#include "db/engine_globals.h"

namespace db {

// An image is expanded in place, so the heap block must hold the expanded form.
static_assert(kExpandedPageBytes <= kPageBufferHeapBytes);

namespace {

void FreeBuffer(PageBuffer* buffer, platform::Heap* heap) {
  if (heap && buffer->Image) heap->Free(buffer->Image, kPageBufferHeapBytes);
  delete buffer;
}

int KeyLengthOf(const PageBuffer* buffer) {
  return buffer->Owner->Files[buffer->FileNumber].KeyLength;
}

bool Unshared(const Table& table) { return table.Share == nullptr || Engine().Net.SingleUser; }

}  // namespace

PageRing& Ring() { return Engine().Ring; }

void ResetPageCache() {
  PageRing& ring = Ring();
  PageBuffer* buffer = ring.Head;
  // Counted, because the ring has no end and its first buffer is already freed when the walk would
  // come round to it.
  for (uint16_t i = 0; i < ring.Count && buffer; ++i) {
    PageBuffer* next = buffer->Next;
    FreeBuffer(buffer, ring.Heap);
    buffer = next;
  }
  ring = PageRing{};
}

// Takes buffers while one more still leaves keepFree bytes. With 30000 bytes free, keepFree 10000
// and blocks costing exactly 2443, eight fit: 19544 bytes go and 10456 remain, too few for a
// ninth. The sum is 64-bit so that a large keepFree cannot overflow. On failure the count reached
// is returned although no buffer is kept.
uint16_t AllocatePageBuffers(int32_t keepFree) {
  ClearDbStatus();
  ResetPageCache();
  PageRing& ring = Ring();
  platform::Heap& heap = platform::ProgramHeap();
  ring.Heap = &heap;
  PageBuffer* first = nullptr;
  PageBuffer* last = nullptr;
  uint16_t count = 0;
  while (count < UINT16_MAX &&
         static_cast<int64_t>(heap.TotalFree()) >= int64_t{keepFree} + kPageBufferHeapBytes) {
    void* image = heap.Allocate(kPageBufferHeapBytes);
    if (!image) break;  // fragmented: no single block left for a buffer
    std::memset(image, 0, kPageBufferHeapBytes);
    auto* buffer = new PageBuffer;
    buffer->Image = static_cast<uint8_t*>(image);
    if (!first) first = buffer;
    if (last) {
      last->Next = buffer;
      buffer->Prev = last;
    }
    last = buffer;
    ++count;
  }
  if (count < kMinPageBuffers) {
    for (PageBuffer* b = first; b;) {
      PageBuffer* next = b->Next;
      FreeBuffer(b, &heap);
      b = next;
    }
    ring = PageRing{};
    SetDbError(kDbTooFewBuffers);
    return count;
  }
  last->Next = first;
  first->Prev = last;
  ring.Head = first;
  ring.Count = count;
  return count;
}

void TouchPage(PageBuffer* buffer) {
  PageRing& ring = Ring();
  PageBuffer* head = ring.Head;
  if (buffer == head->Prev) return;
  // Moving Head on one step turns the old head into Head->Prev, the most recently used, without
  // relinking anything.
  if (buffer == head) {
    ring.Head = head->Next;
    return;
  }
  buffer->Prev->Next = buffer->Next;
  buffer->Next->Prev = buffer->Prev;
  buffer->Prev = head->Prev;
  buffer->Next = head;
  head->Prev->Next = buffer;
  head->Prev = buffer;
}

PageBuffer* FetchPage(Table& table, int32_t page, int k) {
  ClearDbStatus();
  PageRing& ring = Ring();
  if (ring.Count == 0) {
    SetDbError(kDbTooFewBuffers);
    return nullptr;
  }
  if (page < 1 || k < 1 || k > table.IndexCount) {
    SetDbError(kDbCorruptFile);
    return nullptr;
  }
  // Most recently used first, the head last.
  PageBuffer* b = ring.Head;
  for (uint16_t i = 0; i < ring.Count; ++i) {
    b = b->Prev;
    if (b->Owner == &table && b->PageNumber == page && b->FileNumber == k) {
      TouchPage(b);
      return b;
    }
  }
  PageBuffer* buffer = ring.Head;
  // If the write fails, the old page keeps its buffer and the fetch is given up.
  if (buffer->Dirty && !WritePage(buffer, true)) return nullptr;
  // The image is about to be overwritten. Freed now, the buffer cannot pass for its old page if
  // the read or expansion fails.
  buffer->Owner = nullptr;
  const FileControl& f = table.Files[k];
  int32_t offset = PageOffset(table, k, page);
  if (offset < 0) {
    SetDbError(kDbShortRead);
    return nullptr;
  }
  if (!DbReadAt(table.IndexFile, offset, f.SlotSize, buffer->Image)) return nullptr;
  if (!ExpandPage(buffer->Image, f.KeyLength)) {
    SetDbError(kDbCorruptFile);
    return nullptr;
  }
  buffer->Owner = &table;
  buffer->PageNumber = page;
  buffer->Dirty = false;
  buffer->FileNumber = static_cast<uint8_t>(k);
  // Reached only on success; after a failed read the free buffer stays at the head and is the next
  // to be reused.
  TouchPage(buffer);
  return buffer;
}

bool WritePage(PageBuffer* buffer, bool release) {
  Table* table = buffer->Owner;
  if (!table) return true;
  int keyLength = KeyLengthOf(buffer);
  if (table->JournalMode && Unshared(*table) && buffer->Journaled) {
    // The journal must be on the disk before the page it protects.
    if (!DbCommit(table->DialogFile) || !DbSeekEnd(table->DialogFile)) return false;
    PageBuffer* b = Ring().Head;
    // One commit covers the whole journal, so no other buffer needs to ask for it again.
    for (uint16_t i = 0; i < Ring().Count; ++i, b = b->Next) b->Journaled = false;
  }
  buffer->Dirty = false;
  if (!CompactPage(buffer->Image, keyLength)) {
    SetDbError(kDbCorruptFile);
    return false;
  }
  // Key length 6 and 4 entries give 6 + 4 x 15 = 66 bytes.
  int32_t bytes = DiskPageBytes(keyLength, PageEntryCount(buffer->Image));
  int32_t offset = PageOffset(*table, buffer->FileNumber, buffer->PageNumber);
  bool ok = offset >= 0;
  if (!ok) {
    SetDbError(kDbShortWrite);
  } else {
    ok = DbWriteAt(table->IndexFile, offset, bytes, buffer->Image);
  }
  // A page that stays cached (not released, or its write failed) is kept
  // in expanded form.
  if (!release || !ok) ExpandPage(buffer->Image, keyLength);
  return ok;
}

bool FlushTablePages(Table& table, bool release) {
  ClearDbStatus();
  PageRing& ring = Ring();
  PageBuffer* b = ring.Head;
  for (uint16_t i = 0; i < ring.Count; ++i, b = b->Next) {
    if (b->Owner != &table) continue;
    if (b->Dirty && !WritePage(b, release)) return false;
    // Cleared after the write, since WritePage finds the table through Owner.
    if (release) b->Owner = nullptr;
  }
  if (release) {
    // Buffers still in use move to the most recently used end, so the
    // freed ones are reused first.
    b = ring.Head;
    for (uint16_t i = 0; i < ring.Count; ++i) {
      // Taken first, because TouchPage may relink b. Used buffers keep their relative order: used
      // U1, free F2, used U3 becomes F2, U1, U3.
      PageBuffer* next = b->Next;
      if (b->Owner) TouchPage(b);
      b = next;
    }
  }
  return true;
}

bool FlushTable(Table& table, bool release) {
  if (!FlushTablePages(table, release)) return false;
  // Starts at 1 because Files[0] describes the data file.
  for (int k = 1; k <= table.IndexCount; ++k) {
    FileControl& f = table.Files[k];
    if (!f.HeaderModified) continue;
    f.HeaderModified = false;
    if (!WriteFileHeader(table, k, 0)) return false;
  }
  return true;
}

void DiscardTablePages(Table& table) {
  PageRing& ring = Ring();
  PageBuffer* b = ring.Head;
  for (uint16_t i = 0; i < ring.Count; ++i, b = b->Next) {
    if (b->Owner != &table) continue;
    // FetchPage does not reset this flag when it loads a page, so it must not be left set on a
    // freed buffer.
    b->Journaled = false;
    b->Dirty = false;
    b->Owner = nullptr;
  }
}

}  // namespace db
