/*
 * Checks the file primitives against real files in a test directory and against DOS failures
 * injected through Faulty(). Injected errors cover the translation tables, and call counts show
 * how a transfer or commit was carried out. The status keeps its last error, so tests clear it
 * before provoking the next one; otherwise an old code could pass for a new one.
 */
#include "db/db_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/db_status.h"
#include "db/engine_test_support.h"

namespace db {
namespace {

using platform::DosOp;

class DbFileTest : public EngineTest {
 protected:
  // A file of `size` bytes, byte i = i mod 251, opened read/write.
  DbFile Make(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    // 65520 mod 251 is 9, so the pattern is out of step from one transfer piece to the next, and a
    // piece read from the wrong place shows up.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    dir_.WriteFile(name, bytes);
    DbFile f;
    DbSetName(f, dir_.DosName(name));
    EXPECT_TRUE(DbOpen(f, platform::kAccessReadWrite));
    return f;
  }
};

TEST_F(DbFileTest, ReadAtOrPastTheEndIsShortRead) {
  DbFile f = Make("F", 10);
  uint8_t buf[16];
  // With 10 bytes in the file, offset 5 leaves half the request, 10 leaves nothing and 1000 lies
  // beyond the end. The seek succeeds in all three cases; it is the read that comes up short.
  for (int32_t offset : {5, 10, 1000}) {
    ClearDbStatus();
    EXPECT_FALSE(DbReadAt(f, offset, 10, buf));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbShortRead) << offset;
  }
  ClearDbStatus();
  // Bytes 2 to 9 end exactly at the end of the file, which is not a short read.
  EXPECT_TRUE(DbReadAt(f, 2, 8, buf));
  EXPECT_EQ(buf[0], 2);
  EXPECT_TRUE(DbClose(f));
  EXPECT_EQ(f.Handle, kNoHandle);
}

TEST_F(DbFileTest, WriteOfZeroBytesCutsTheFile) {
  DbFile f = Make("F", 100);
  // The seek goes to offset 1, so one of the 100 bytes survives. No data is taken from the buffer,
  // hence the null pointer.
  EXPECT_TRUE(DbWriteAt(f, 1, 0, nullptr));
  EXPECT_TRUE(DbClose(f));
  EXPECT_EQ(FileBytes("F").size(), 1u);
}

TEST_F(DbFileTest, LargeTransfersGoIn65520BytePieces) {
  // 131041 bytes: two full pieces and a last one of a single byte, which makes three calls after
  // one seek.
  const int32_t count = 2 * kTransferPiece + 1;
  DbFile f = Make("F", count + 10);
  platform::FaultyDos& dos = Faulty();
  std::vector<uint8_t> buf(count);
  dos.ResetCounts();
  ASSERT_TRUE(DbReadAt(f, 3, count, buf.data()));
  EXPECT_EQ(dos.Calls(DosOp::kSeek), 1);
  EXPECT_EQ(dos.Calls(DosOp::kRead), 3);
  // These positions lie at the start, on both sides of the first seam and in the one-byte last
  // piece. Reading began at offset 3, so buf[i] holds file byte i + 3.
  for (int32_t i : {0, kTransferPiece - 1, kTransferPiece, 2 * kTransferPiece, count - 1}) {
    EXPECT_EQ(buf[i], (i + 3) % 251) << i;
  }
  dos.ResetCounts();
  ASSERT_TRUE(DbWriteAt(f, 0, count, buf.data()));
  EXPECT_EQ(dos.Calls(DosOp::kWrite), 3);
  DbClose(f);
  std::string bytes = FileBytes("F");
  // Data read from offset 3 now sits at 0, so the last byte written has changed from 18 to 21.
  // Finding 21 proves that the third write reached its place.
  EXPECT_EQ(static_cast<uint8_t>(bytes[count - 1]), (count - 1 + 3) % 251);
}

TEST_F(DbFileTest, FileExists) {
  dir_.MakeDir("SUB");
  dir_.WriteFile("THERE", "x");
  // An error set beforehand shows that neither a found nor a missing name touches the status.
  SetDbError(kDbShortRead);
  EXPECT_FALSE(DbFileExists(""));
  EXPECT_TRUE(DbFileExists(dir_.DosName("SUB")));
  EXPECT_TRUE(DbFileExists(dir_.DosName("there")));
  EXPECT_FALSE(DbFileExists(dir_.DosName("MISSING")));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbShortRead);  // left as it was
  // The file exists, yet the raised flag alone turns the answer into false and is used up by it.
  Engine().CriticalErrorFlag = true;
  EXPECT_FALSE(DbFileExists(dir_.DosName("THERE")));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_FALSE(Engine().CriticalErrorFlag);
}

TEST_F(DbFileTest, RealFailures) {
  DbFile f;
  DbSetName(f, dir_.DosName("MISSING.DAT"));
  EXPECT_FALSE(DbOpen(f, platform::kAccessRead));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbFileNotFound);
  ClearDbStatus();
  // One missing directory serves three calls: open and erase report it as 9903, create as 9900.
  DbSetName(f, dir_.DosName("NODIR\\X.DAT"));
  EXPECT_FALSE(DbOpen(f, platform::kAccessRead));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbFileNotFound);
  ClearDbStatus();
  EXPECT_FALSE(DbCreate(f));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCreatePathNotFound);
  ClearDbStatus();
  EXPECT_FALSE(DbErase(f));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbFileNotFound);
  ClearDbStatus();
  // A handle number that was never opened, put in by hand to draw DOS error 6 from the close.
  f.Handle = 200;
  EXPECT_FALSE(DbClose(f));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbInvalidHandle);
}

// The engine codes are written as plain numbers, so a changed constant fails here too. Each
// operation has at least one DOS error without a translation of its own, which must come out as
// 10140.
TEST_F(DbFileTest, DosErrorsTranslate) {
  struct Case {
    DosOp op;
    platform::DosError error;
    int16_t code;
  } cases[] = {
      {DosOp::kCreate, 3, 9900},  {DosOp::kCreate, 4, 9901},  {DosOp::kCreate, 5, 10140},
      {DosOp::kOpen, 2, 9903},    {DosOp::kOpen, 3, 9903},    {DosOp::kOpen, 4, 9901},
      {DosOp::kOpen, 12, 10150},  {DosOp::kOpen, 32, 10140},  {DosOp::kClose, 6, 9904},
      {DosOp::kClose, 5, 10140},  {DosOp::kDelete, 2, 9903},  {DosOp::kDelete, 3, 9903},
      {DosOp::kDelete, 5, 10140}, {DosOp::kSeek, 6, 9904},    {DosOp::kSeek, 25, 10140},
      {DosOp::kRead, 6, 9904},    {DosOp::kRead, 33, 10140},  {DosOp::kWrite, 6, 9904},
      {DosOp::kWrite, 39, 10140},
  };
  platform::FaultyDos& dos = Faulty();
  for (const Case& c : cases) {
    DbFile f = Make("F", 10);
    DbFile g;
    DbSetName(g, dir_.DosName("G"));
    ClearDbStatus();
    // Set only after Make, whose own open would otherwise meet the fault meant for DbOpen below.
    dos.FailNth(c.op, 1, c.error);
    uint8_t b[4] = {};
    bool ok = true;
    switch (c.op) {
      case DosOp::kCreate: ok = DbCreate(g); break;
      case DosOp::kOpen: ok = DbOpen(g, 0); break;
      case DosOp::kClose: ok = DbClose(f); break;
      case DosOp::kDelete: ok = DbErase(g); break;
      case DosOp::kSeek: ok = DbSeek(f, 0); break;
      case DosOp::kRead: ok = DbReadExact(f, b, 4); break;
      case DosOp::kWrite: ok = DbWriteExact(f, b, 4); break;
      default: break;
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(DbStatus().DbOk);
    EXPECT_EQ(DbStatus().DbErrorCode, c.code) << static_cast<int>(c.op) << " " << c.error;
    dos.ClearFaults();
    // A failed close keeps the handle in f, so the kClose rows need this second close as well.
    if (f.Handle != kNoHandle) DbClose(f);
  }
}

TEST_F(DbFileTest, CriticalErrorFlagFailsThePrimitiveOnce) {
  DbFile f = Make("F", 10);
  Engine().CriticalErrorFlag = true;
  // The seek itself is valid; only the flag makes it fail. The same seek passes below because the
  // first one cleared the flag.
  EXPECT_FALSE(DbSeek(f, 0));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_FALSE(Engine().CriticalErrorFlag);
  ClearDbStatus();
  EXPECT_TRUE(DbSeek(f, 0));
  DbClose(f);
}

TEST_F(DbFileTest, Commit) {
  DbFile f = Make("F", 10);
  platform::FaultyDos& dos = Faulty();
  dos.ResetCounts();
  EXPECT_TRUE(DbCommit(f));
  EXPECT_EQ(dos.Calls(DosOp::kDuplicate), 1);
  // This one close belongs to the duplicate; f stays open throughout.
  EXPECT_EQ(dos.Calls(DosOp::kClose), 1);
  EXPECT_EQ(dos.Calls(DosOp::kOpen), 0);

  // No duplicate: the file is closed and opened again.
  dos.FailNth(DosOp::kDuplicate, 1, platform::kDosTooManyOpenFiles);
  dos.ResetCounts();
  EXPECT_TRUE(DbCommit(f));
  EXPECT_EQ(dos.Calls(DosOp::kOpen), 1);
  ASSERT_NE(f.Handle, kNoHandle);
  uint8_t b[2];
  // Reading the last two of the 10 bytes shows that the new handle works.
  EXPECT_TRUE(DbReadAt(f, 8, 2, b));

  // The duplicate cannot be closed: 9904, and not reported as success.
  dos.FailNth(DosOp::kClose, 1, platform::kDosInvalidHandle);
  EXPECT_FALSE(DbCommit(f));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbInvalidHandle);
  DbClose(f);
}

TEST_F(DbFileTest, NameLongerThan64IsRefusedWithoutACall) {
  platform::FaultyDos& dos = Faulty();
  DbFile f;
  // The drive prefix counts as 3 characters, so this name has 65, one too many; with 61 letters
  // below it has exactly 64 and fits.
  DbSetName(f, "C:\\" + std::string(62, 'A'));
  EXPECT_EQ(DbFileName(f), "");
  dos.ResetCounts();
  EXPECT_FALSE(DbOpen(f, 0));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbFileNotFound);
  EXPECT_EQ(dos.Calls(DosOp::kAny), 0);
  DbSetName(f, "C:\\" + std::string(61, 'A'));
  EXPECT_EQ(DbFileName(f).size(), 64u);
}

}  // namespace
}  // namespace db
