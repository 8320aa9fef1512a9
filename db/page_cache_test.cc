/*
 * Exercises the page cache against real index files: which buffer a fetch takes, when a page is
 * written back, and what is left after a failure. Each test opens a sample table, builds the ring
 * with AllocateBuffers and then looks at the buffers and at the file. Disk traffic is measured
 * with the DOS call counters, so ResetCounts has to come right before the step being measured.
 */
#include "db/page_cache.h"

#include <gtest/gtest.h>

#include "db/db_status.h"
#include "db/engine_test_support.h"
#include "platform/dos/bytes.h"

namespace db {
namespace {

using platform::DosOp;

constexpr int kKey = 6;
constexpr int32_t kPk = PageSizeForKey(kKey);

class PageCacheTest : public EngineTest {
 protected:
  // One index of 100 entries, 4 per page: pages 1..25 are leaves.
  Table* OpenSample(const std::string& name = "T") {
    tablewriter::TableSpec spec;
    spec.recordCount = 100;
    spec.indexes.push_back(SampleIndex(kKey, 100, 4));
    Write(spec, name);
    Table* t = Open(name);
    EXPECT_NE(t, nullptr) << DbStatus().DbErrorCode;
    return t;
  }
  // Reads the file on disk, not the cached image, so it shows what was really written. Page 0 is
  // the index header.
  std::string IndexPage(const std::string& name, int32_t page, size_t bytes) {
    return FileBytes(name + ".IX").substr(page * kPk, bytes);
  }
};

TEST_F(PageCacheTest, EightBuffersAtLeast) {
  platform::Heap& heap = platform::ProgramHeap();
  size_t before = heap.TotalFree();
  // The result is the number of buffers that would fit, not the number kept: 7 comes back although
  // the ring stays empty and the heap gets everything back.
  EXPECT_EQ(AllocateBuffers(7), 7);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTooFewBuffers);
  EXPECT_EQ(Ring().Count, 0);
  EXPECT_EQ(heap.TotalFree(), before);
  EXPECT_EQ(AllocateBuffers(8), 8);
  EXPECT_TRUE(DbStatus().DbOk);
  EXPECT_EQ(Ring().Count, 8);
  EXPECT_EQ(heap.TotalFree(), before - 8 * kBufferFootprint);
  // A closed ring of free buffers.
  PageBuffer* b = Ring().Head;
  for (int i = 0; i < 8; ++i, b = b->Next) {
    EXPECT_EQ(b->Owner, nullptr);
    EXPECT_EQ(b->Next->Prev, b);
  }
  // Eight steps along Next must end at the head again.
  EXPECT_EQ(b, Ring().Head);
  ResetPageCache();
  EXPECT_EQ(heap.TotalFree(), before);
}

TEST_F(PageCacheTest, NoBuffersNoPages) {
  Table* t = OpenSample();
  // Without a ring the fetch fails with the same code as a ring that is too small.
  EXPECT_EQ(FetchPage(*t, 1, 1), nullptr);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTooFewBuffers);
}

TEST_F(PageCacheTest, CachedPageIsReadOnceAndBecomesMostRecent) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenSample();
  AllocateBuffers(8);
  // Leaves the reads made by opening the table out of the count.
  dos.ResetCounts();
  PageBuffer* a = FetchPage(*t, 1, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 1);
  EXPECT_EQ(EntryRecord(a->Image, 1), 1);
  EXPECT_EQ(EntryKey(a->Image, 4, kKey), SampleKey(4));
  FetchPage(*t, 2, 1);
  // A hit: the same buffer comes back and the count stays at the two reads for pages 1 and 2.
  EXPECT_EQ(FetchPage(*t, 1, 1), a);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 2);
  EXPECT_EQ(Ring().Head->Prev, a);

  // Page 1 of index 1 again, but of another table: the owner is part of the match, so this needs
  // its own buffer and its own read.
  Table* u = OpenSample("U");
  dos.ResetCounts();
  PageBuffer* other = FetchPage(*u, 1, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, a);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 1);
}

TEST_F(PageCacheTest, LeastRecentlyUsedIsReusedAndDirtyOneWrittenFirst) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenSample();
  AllocateBuffers(8);
  for (int32_t p = 1; p <= 8; ++p) ASSERT_NE(FetchPage(*t, p, 1), nullptr);
  FetchPage(*t, 1, 1);  // page 2 is now the least recently used
  PageBuffer* two = FetchPage(*t, 2, 1);
  // Page 2 was just touched, so 3 to 8 and then 1 are touched after it. From the head the ring now
  // runs 2, 3 to 8, 1.
  for (int32_t p = 3; p <= 8; ++p) FetchPage(*t, p, 1);
  FetchPage(*t, 1, 1);
  ASSERT_EQ(Ring().Head, two);
  platform::PutI32(EntryAt(two->Image, 3), 4242);
  two->Dirty = true;

  dos.ResetCounts();
  // Page 9 needs a buffer and takes the head. Its dirty page 2 must reach the file first, hence
  // one write and one read.
  PageBuffer* nine = FetchPage(*t, 9, 1);
  EXPECT_EQ(nine, two);
  EXPECT_EQ(nine->PageNumber, 9);
  EXPECT_FALSE(nine->Dirty);
  EXPECT_EQ(dos.Calls(DosOp::kWrite), 1);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 1);
  // Written compacted: 6 + m x (K + 9) bytes, entry 3 at 6 + 2 x 15.
  std::string page2 = IndexPage("T", 2, kPk);
  EXPECT_EQ(platform::GetI32(reinterpret_cast<const uint8_t*>(page2.data()) + 6 + 2 * 15), 4242);
  dos.ResetCounts();
  // Page 1 was the most recent and must still be cached; only page 2 gave way.
  FetchPage(*t, 1, 1);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 0);
}

TEST_F(PageCacheTest, ReleasedBuffersAreReusedFirst) {
  platform::FaultyDos& dos = Faulty();
  Table* a = OpenSample("A");
  Table* b = OpenSample("B");
  AllocateBuffers(8);
  for (int32_t p = 1; p <= 4; ++p) FetchPage(*a, p, 1);
  for (int32_t p = 1; p <= 4; ++p) FetchPage(*b, p, 1);
  FetchPage(*a, 1, 1);  // a's page 1 is the most recent of all
  // From the head the ring runs A2, A3, A4, B1 to B4, A1. Releasing frees A's four buffers,
  // wherever they stand.
  ASSERT_TRUE(FlushTablePages(*a, true));
  // These four must land in the freed buffers. By age alone, page 8 would take the buffer of B's
  // page 1, since A1 is the youngest, and the loop below would have to read again.
  for (int32_t p = 5; p <= 8; ++p) FetchPage(*b, p, 1);
  dos.ResetCounts();
  for (int32_t p = 1; p <= 8; ++p) FetchPage(*b, p, 1);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 0);
}

TEST_F(PageCacheTest, FlushWritesDirtyPagesAndHeadersDiscardWritesNothing) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenSample();
  AllocateBuffers(8);
  PageBuffer* p1 = FetchPage(*t, 1, 1);
  platform::PutI32(EntryAt(p1->Image, 1), 777);
  p1->Dirty = true;
  t->Files[1].HeaderModified = true;
  t->Files[1].Extra = 99;
  dos.ResetCounts();
  ASSERT_TRUE(FlushTable(*t, false));
  // One write for the dirty page and one for the modified index header.
  EXPECT_EQ(dos.Calls(DosOp::kWrite), 2);
  // With release false the buffer still belongs to the table after the flush.
  EXPECT_EQ(p1->Owner, t);
  EXPECT_EQ(EntryRecord(p1->Image, 2), 2);  // expanded again
  EXPECT_EQ(platform::GetI32(reinterpret_cast<const uint8_t*>(IndexPage("T", 1, 10).data()) + 6), 777);
  EXPECT_EQ(platform::GetI32(reinterpret_cast<const uint8_t*>(IndexPage("T", 0, 26).data()) + 22), 99);

  platform::PutI32(EntryAt(p1->Image, 1), 888);
  p1->Dirty = true;
  p1->Journaled = true;
  dos.ResetCounts();
  // The changed entry (888) is dropped: no DOS call is made, and the buffer comes back free with
  // both flags cleared.
  DiscardTablePages(*t);
  EXPECT_EQ(dos.Calls(DosOp::kAny), 0);
  EXPECT_EQ(p1->Owner, nullptr);
  EXPECT_FALSE(p1->Dirty || p1->Journaled);
}

TEST_F(PageCacheTest, BadPagesAreNotCached) {
  Table* t = OpenSample();
  AllocateBuffers(8);
  // 63 is the first count above the limit of 62; the next patch covers the negative side.
  Patch("T.IX", 3 * kPk, "\x3F\x00");  // 63 entries
  Patch("T.IX", 4 * kPk, "\xFF\xFF");  // -1
  struct Case {
    int32_t page;
    int16_t code;
  } cases[] = {{3, kDbCorruptFile}, {4, kDbCorruptFile}, {0, kDbCorruptFile},
               {-5, kDbCorruptFile}, {500, kDbShortRead}, {0x7FFFFFFF, kDbShortRead}};
  for (const Case& c : cases) {
    EXPECT_EQ(FetchPage(*t, c.page, 1), nullptr) << c.page;
    EXPECT_EQ(DbStatus().DbErrorCode, c.code) << c.page;
  }
  // None of the failed fetches may leave a buffer claimed.
  PageBuffer* b = Ring().Head;
  for (int i = 0; i < 8; ++i, b = b->Next) EXPECT_EQ(b->Owner, nullptr);
  EXPECT_EQ(FetchPage(*t, 2, 1)->PageNumber, 2);
  Truncate("T.IX", 6 * kPk + 100);  // page 6 ends past the end of the file
  EXPECT_EQ(FetchPage(*t, 6, 1), nullptr);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbShortRead);
}

TEST_F(PageCacheTest, FailedWriteBackKeepsTheOldPageUsable) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenSample();
  AllocateBuffers(8);
  for (int32_t p = 1; p <= 8; ++p) FetchPage(*t, p, 1);
  PageBuffer* lru = Ring().Head;
  ASSERT_EQ(lru->PageNumber, 1);
  lru->Dirty = true;
  dos.FailNth(DosOp::kWrite, 1, platform::kDosWriteFault);
  // Page 9 would reuse the buffer of dirty page 1, but the write-back fails, so the fetch fails
  // and that buffer keeps its page.
  EXPECT_EQ(FetchPage(*t, 9, 1), nullptr);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_EQ(lru->Owner, t);
  EXPECT_EQ(lru->PageNumber, 1);
  EXPECT_FALSE(lru->Dirty);
  dos.ResetCounts();
  PageBuffer* again = FetchPage(*t, 1, 1);
  EXPECT_EQ(again, lru);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 0);
  // The image is compacted for the write, so it has to be back in expanded form after a failed
  // write too; otherwise these keys would be read from the wrong places.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(EntryKey(again->Image, i, kKey), SampleKey(i));
}

TEST_F(PageCacheTest, FailedFlushAtCloseLeavesNoBufferOnTheFreedTable) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenSample();
  AllocateBuffers(8);
  for (int32_t p = 1; p <= 3; ++p) FetchPage(*t, p, 1)->Dirty = true;
  dos.FailNth(DosOp::kWrite, 1, platform::kDosWriteFault);
  // Only the first write fails, yet all three buffers must let go of the table, because none may
  // point to it once it is closed.
  EXPECT_FALSE(CloseTableFiles(t));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCloseFailed);
  PageBuffer* b = Ring().Head;
  for (int i = 0; i < 8; ++i, b = b->Next) EXPECT_EQ(b->Owner, nullptr);
  EXPECT_EQ(FileBytes("T.DAT")[20], 1);
}

TEST_F(PageCacheTest, JournaledPageCommitsTheJournalFirst) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenSample();
  AllocateBuffers(8);
  // The commit needs an open dialog file, so the test creates one by hand.
  DbSetName(t->DialogFile, dir_.DosName("T.DIA"));
  ASSERT_TRUE(DbCreate(t->DialogFile));
  t->JournalMode = true;
  PageBuffer* p1 = FetchPage(*t, 1, 1);
  PageBuffer* p2 = FetchPage(*t, 2, 1);
  p1->Dirty = p1->Journaled = true;
  p2->Journaled = true;
  dos.ResetCounts();
  ASSERT_TRUE(WritePage(p1, false));
  // The commit shows up as one duplicated handle.
  EXPECT_EQ(dos.Calls(DosOp::kDuplicate), 1);
  // One commit covers the whole journal, so the mark also goes from page 2, which was not written.
  EXPECT_FALSE(p2->Journaled);
  dos.ResetCounts();
  p1->Dirty = true;
  ASSERT_TRUE(WritePage(p1, false));
  EXPECT_EQ(dos.Calls(DosOp::kDuplicate), 0);  // nothing journaled any more
}

}  // namespace
}  // namespace db
