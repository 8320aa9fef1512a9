/*
 * Tests the opening, closing, free-slot and header handling of tables against files that a
 * separate table writer puts in a test directory. Each test writes its files, opens them through
 * the engine and then checks the Table in memory, the status code or the raw bytes on disk. Damage
 * is made by patching or cutting the files directly, and failing system calls come from a faulty
 * DOS layer. Header changes are looked for on disk only after CloseTableFiles, because that is
 * when they are written.
 */
#include "db/table.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "db/db_status.h"
#include "db/engine_test_support.h"
#include "db/file_header.h"
#include "platform/dos/bytes.h"

namespace db {
namespace {

using platform::DosOp;

// Filling a string of fixed size keeps zero bytes, so Le32(0) is still four bytes for Patch to
// write.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  platform::PutI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

class TableTest : public EngineTest {
 protected:
  // Two indexes, key lengths 30 and 1; records of 64 bytes.
  void WriteTwoIndexes(const std::string& name = "T") {
    tablewriter::TableSpec spec;
    spec.recordLength = 64;
    spec.recordCount = 20;
    spec.indexes.push_back(SampleIndex(30, 20, 4));
    spec.indexes.push_back(SampleIndex(1, 0, 62));
    Write(spec, name);
  }
  // Reads the file afresh on each call, so it shows what has reached the disk and not what the
  // open table holds.
  int32_t DataWord(int offset) {
    std::string d = FileBytes("T.DAT");
    return platform::GetI32(reinterpret_cast<const uint8_t*>(d.data()) + offset);
  }
};

TEST_F(TableTest, TwoIndexesOfKeyLengths30And1) {
  WriteTwoIndexes();
  Table* t = Open();
  ASSERT_NE(t, nullptr) << DbStatus().DbErrorCode;
  EXPECT_TRUE(IsRegisteredTable(t));
  EXPECT_EQ(t->IndexCount, 2);
  EXPECT_EQ(t->Files[0].SlotSize, 64);
  // A page is 6 bytes plus 62 entries of key length + 9: 6 + 62 x 39 = 2424 for key length 30, and
  // 6 + 62 x 10 = 626 for key length 1.
  EXPECT_EQ(t->Files[1].SlotSize, 2424);
  EXPECT_EQ(t->Files[2].SlotSize, 626);
  EXPECT_EQ(t->Files[1].KeyLength, 30);
  EXPECT_EQ(t->Files[2].KeyLength, 1);
  // One row holds one page of each index, 2424 + 626 = 3050, and each index's section starts where
  // the one before it ends.
  EXPECT_EQ(t->RowSize, 3050);
  EXPECT_EQ(t->Files[1].SectionOffset, 0);
  EXPECT_EQ(t->Files[2].SectionOffset, 2424);
  // Slot 5 of index 2 lies at 5 x 3050 + 2424 = 17674. A slot number whose offset does not fit in
  // 32 bits gives -1.
  EXPECT_EQ(PageOffset(*t, 2, 5), 17674);
  EXPECT_EQ(PageOffset(*t, 2, 0x7FFFFFFF), -1);
  EXPECT_EQ(t->Files[2].Root, 0);
  EXPECT_FALSE(t->Files[1].Path.PathValid);
  EXPECT_TRUE(CloseTableFiles(t));
  EXPECT_EQ(t, nullptr);
  // The owner rewrote the data header: closed properly, 4-byte index count.
  EXPECT_EQ(DataWord(16), 2);
  EXPECT_EQ(FileBytes("T.DAT")[20], 0);
}

TEST_F(TableTest, NoIndexNeedsNoIndexFile) {
  tablewriter::TableSpec spec;
  spec.recordCount = 3;
  Write(spec);
  // Makes sure that the writer left no index file; otherwise the open below would prove nothing.
  ASSERT_FALSE(dir_.Exists("T.IX"));
  Table* t = Open();
  ASSERT_NE(t, nullptr) << DbStatus().DbErrorCode;
  EXPECT_EQ(t->IndexCount, 0);
  EXPECT_EQ(t->RowSize, 0);
  EXPECT_TRUE(CloseTableFiles(t));
}

TEST_F(TableTest, SeparateDataAndIndexNames) {
  dir_.MakeDir("IDX");
  tablewriter::TableSpec spec;
  spec.indexes.push_back(SampleIndex(6, 5, 62));
  ASSERT_TRUE(tablewriter::WriteTable(spec, dir_.Linux("USERS.DAT"), dir_.Linux("IDX/USERS.IX")).ok);
  Table* t = nullptr;
  // The data name comes first and the index name after the semicolon, both without extension and
  // with spaces around the separator.
  ASSERT_TRUE(OpenTableFiles(t, dir_.DosName("USERS") + " ; " + dir_.DosName("IDX\\USERS"), 2));
  EXPECT_EQ(t->IndexCount, 1);
  CloseTableFiles(t);
}

TEST_F(TableTest, BadHeadersAndFilesAreRefused) {
  // Offsets at or above 2424 in T.IX fall in the second index's header, one page into the file.
  // Its page sizes follow 6 + 62 x (K + 9), where K is the key length: 564 gives K 0 and 2486
  // gives K 31, both refused although the division is exact, while 2425 gives no whole K. The cut
  // at 2430 leaves six bytes of that header, so the first index's header is still complete.
  struct Case {
    const char* what;
    const char* file;
    size_t offset;  // -1: truncate at `cut` instead
    std::string bytes;
    size_t cut;
    int16_t code;
  } cases[] = {
      {"index count 6", "T.DAT", 16, "\x06", 0, kDbBadIndexCount},
      {"index count -1", "T.DAT", 16, "\xFF", 0, kDbBadIndexCount},
      {"not closed properly", "T.DAT", 20, "\x01", 0, kDbTableDamaged},
      {"record length 0", "T.DAT", 12, Le32(0), 0, kDbBadRecordLength},
      {"record length -64", "T.DAT", 12, Le32(-64), 0, kDbBadRecordLength},
      {"record length 3", "T.DAT", 12, Le32(3), 0, kDbBadRecordLength},
      {"record length 70000", "T.DAT", 12, Le32(70000), 0, kDbBadRecordLength},
      {"page size 2425", "T.IX", 2424 + 12, Le32(2425), 0, kDbBadPageSize},
      {"page size 564 (K 0)", "T.IX", 2424 + 12, Le32(564), 0, kDbBadPageSize},
      {"page size 2486 (K 31)", "T.IX", 2424 + 12, Le32(2486), 0, kDbBadPageSize},
      {"page size -1", "T.IX", 12, Le32(-1), 0, kDbBadPageSize},
      {"page size 80000000h", "T.IX", 12, Le32(INT32_MIN), 0, kDbBadPageSize},
      {"data header cut", "T.DAT", size_t(-1), "", 10, kDbShortRead},
      {"index 2 header cut", "T.IX", size_t(-1), "", 2430, kDbShortRead},
  };
  platform::FaultyDos& dos = Faulty();
  for (const Case& c : cases) {
    // Both files are written anew for each case, so the damage of one case cannot cause the error
    // expected in the next.
    WriteTwoIndexes();
    if (c.offset == size_t(-1)) {
      Truncate(c.file, c.cut);
    } else {
      Patch(c.file, c.offset, c.bytes);
    }
    dos.ResetCounts();
    // Taken before the open, so the checks below show that a refused open gives back its heap,
    // closes each file it had opened and leaves no registry entry.
    size_t heapBefore = platform::ProgramHeap().TotalFree();
    Table* t = nullptr;
    EXPECT_FALSE(OpenTableFiles(t, dir_.DosName("T"), 2)) << c.what;
    EXPECT_EQ(DbStatus().DbErrorCode, c.code) << c.what;
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(FirstRegistryEntry(), nullptr);
    EXPECT_EQ(dos.Calls(DosOp::kOpen), dos.Calls(DosOp::kClose)) << c.what;
    EXPECT_EQ(platform::ProgramHeap().TotalFree(), heapBefore) << c.what;
  }
}

TEST_F(TableTest, MissingFiles) {
  Table* t = nullptr;
  EXPECT_FALSE(OpenTableFiles(t, dir_.DosName("NONE"), 2));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbFileNotFound);
  WriteTwoIndexes();
  // Removed through the host path, behind the engine's back. The data header still announces two
  // indexes, so the missing index file counts as damage and not as a file not found.
  std::remove(dir_.Linux("T.IX").c_str());
  EXPECT_FALSE(OpenTableFiles(t, dir_.DosName("T"), 2));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTableDamaged);
}

TEST_F(TableTest, OpenTwiceAndCloseWhatIsNotOpen) {
  WriteTwoIndexes();
  Table* t = Open();
  ASSERT_NE(t, nullptr);
  // CloseTableFiles sets the caller's pointer to null, so a copy is kept to offer the closed
  // table's old address again below.
  Table* same = t;
  EXPECT_FALSE(OpenTableFiles(t, dir_.DosName("T"), 2));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbAlreadyOpen);
  // The refused second open must leave the caller's pointer alone, or the table that is still open
  // could no longer be closed.
  EXPECT_EQ(t, same);
  EXPECT_TRUE(IsRegisteredTable(t));
  Table* empty = nullptr;
  EXPECT_FALSE(CloseTableFiles(empty));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTableNotOpen);
  EXPECT_TRUE(CloseTableFiles(t));
  Table* stale = same;
  EXPECT_FALSE(CloseTableFiles(stale));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTableNotOpen);
}

TEST_F(TableTest, RegistryKeepsTheOrderOfOpening) {
  WriteTwoIndexes("A");
  WriteTwoIndexes("B");
  Table* a = Open("A");
  Table* b = Open("B");
  ASSERT_TRUE(a && b);
  RegistryEntry* e = FirstRegistryEntry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->table, a);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->table, b);
  // Closing the first table takes out the head of the list, so `e` must not be used after this.
  CloseTableFiles(a);
  EXPECT_EQ(FirstRegistryEntry()->table, b);
  CloseTableFiles(b);
}

TEST_F(TableTest, FailedCloseMarksTheDataFileNotClosedProperly) {
  WriteTwoIndexes();
  platform::FaultyDos& dos = Faulty();  // before the open: it learns the names
  Table* t = Open();
  ASSERT_NE(t, nullptr);
  dos.AddFault({DosOp::kClose, ".IX", 1, 1, platform::kDosGeneralFailure, {}});
  EXPECT_FALSE(CloseTableFiles(t));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCloseFailed);
  // Even a failed close gives up the table and its registry entry; the caller has nothing left to
  // close again.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(FirstRegistryEntry(), nullptr);
  // The failure is kept on disk in byte 20 of the data header, which is why the next open is
  // refused as damaged.
  EXPECT_EQ(FileBytes("T.DAT")[20], 1);
  t = Open();
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTableDamaged);
}

TEST_F(TableTest, PushFreeSlotWritesTheLinkAndTheHeaderAtClose) {
  tablewriter::TableSpec spec;
  spec.recordLength = 32;
  spec.recordCount = 12;
  spec.freeSlots = {9};
  spec.indexes.push_back(SampleIndex(4, 0, 62));
  Write(spec);
  Table* t = Open();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Files[0].FreeHead, 9);
  EXPECT_TRUE(PushFreeSlot(*t, 3, 0));
  EXPECT_EQ(t->Files[0].FreeHead, 3);
  EXPECT_EQ(t->Files[0].FreeCount, 2);
  EXPECT_TRUE(t->Files[0].HeaderModified);
  // The link goes to disk at once: the first word of slot 3, at byte 96, now holds the old head 9.
  // The header's own head and count are checked on disk only after the close.
  EXPECT_EQ(DataWord(3 * 32), 9);
  EXPECT_TRUE(PushFreeSlot(*t, 2, 1));  // index page slot 2 at 2 x R + S1
  EXPECT_EQ(t->Files[1].FreeHead, 2);
  // Slot 0 is the header and can never be free. The status is cleared on each pass so that the
  // second value must raise the error itself.
  for (int32_t bad : {0, -1}) {
    ClearDbStatus();
    EXPECT_FALSE(PushFreeSlot(*t, bad, 0));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbCorruptFile);
  }
  EXPECT_TRUE(CloseTableFiles(t));
  EXPECT_EQ(DataWord(0), 3);
  EXPECT_EQ(DataWord(4), 2);
  std::string ix = FileBytes("T.IX");
  auto ixw = [&](size_t at) { return platform::GetI32(reinterpret_cast<const uint8_t*>(ix.data()) + at); };
  // Page size for key length 4: 6 + 62 x (4 + 9) = 812. With a single index a row is just this
  // page, so slot 2 starts at 1624.
  int32_t pk = 6 + 62 * 13;
  EXPECT_EQ(ixw(2 * pk), 0);  // the old head (none)
  EXPECT_EQ(ixw(0), 2);       // index header rewritten at close
  EXPECT_EQ(ixw(4), 1);
}

TEST_F(TableTest, ReadFileHeaderFollowsTheFileButKeepsTheShape) {
  WriteTwoIndexes();
  Table* t = Open();
  ASSERT_NE(t, nullptr);
  // The file is changed under the open table, so the new values can only come from reading the
  // header again.
  Patch("T.DAT", 0, Le32(7));
  Patch("T.DAT", 20, "\x01");
  uint8_t flag = 0;
  EXPECT_TRUE(ReadFileHeader(*t, 0, &flag));
  EXPECT_EQ(t->Files[0].FreeHead, 7);
  EXPECT_EQ(flag, 1);
  Patch("T.IX", 2424 + 16, Le32(4));
  EXPECT_TRUE(ReadFileHeader(*t, 2));
  EXPECT_EQ(t->Files[2].Root, 4);

  // A count that differs from the open table's is refused, and the table keeps the 2 it was opened
  // with.
  Patch("T.DAT", 16, Le32(3));
  EXPECT_FALSE(ReadFileHeader(*t, 0));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbBadIndexCount);
  EXPECT_EQ(t->IndexCount, 2);
  ClearDbStatus();
  // 626 is a valid page size for key length 1, but it is not this index's 2424, so the reread must
  // refuse it and keep the old size.
  Patch("T.IX", 12, Le32(626));
  EXPECT_FALSE(ReadFileHeader(*t, 1));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbBadPageSize);
  EXPECT_EQ(t->Files[1].SlotSize, 2424);
  // The shape and the flag are put back before the close. The zero byte needs the counted
  // constructor, because a literal would end at it and patch nothing.
  Patch("T.IX", 12, Le32(2424));
  Patch("T.DAT", 16, Le32(2));
  Patch("T.DAT", 20, std::string(1, '\0'));
  CloseTableFiles(t);
}

TEST_F(TableTest, NoHeapForTheTableOrItsControls) {
  WriteTwoIndexes();
  platform::Heap& heap = platform::ProgramHeap();
  struct Case {
    size_t leave;
    // The first case leaves too little for the Table itself; the second has room for it but not
    // for the controls allocated after it.
    int16_t code;
  } cases[] = {{sizeof(Table) - 8, kDbNoMemoryTable}, {sizeof(Table) + 16, kDbNoMemoryControl}};
  for (const Case& c : cases) {
    size_t take = heap.LargestFreeBlock() - c.leave;
    // Takes up most of the largest free block so that only about `leave` bytes of it remain. The
    // same size must be passed back to Free.
    void* hog = heap.Allocate(take);
    ASSERT_NE(hog, nullptr);
    Table* t = nullptr;
    EXPECT_FALSE(OpenTableFiles(t, dir_.DosName("T"), 2));
    EXPECT_EQ(DbStatus().DbErrorCode, c.code);
    heap.Free(hog, take);
  }
}

}  // namespace
}  // namespace db
