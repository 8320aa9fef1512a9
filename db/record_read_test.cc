/*
 * Checks the three record reads, each built on the one before: the plain read, the one that
 * renames a DOS failure, and the one that then tries again without the first four bytes. Failures
 * come from injected DOS errors or from a real lock held through a second handle.
 */
#include "db/record_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db/db_status.h"
#include "db/engine_test_support.h"
#include "platform/dos/bytes.h"

namespace db {
namespace {

using platform::DosOp;

constexpr int32_t kL = 40;

class RecordReadTest : public EngineTest {
 protected:
  Table* OpenRecords() {
    tablewriter::TableSpec spec;
    spec.recordLength = kL;
    spec.recordCount = 6;
    spec.fillRecord = [](int32_t r, uint8_t* bytes) {
      // Gives each byte a value that depends on record and position, so a read from the wrong slot
      // shows: byte 4 of record 5 is 5 x 16 + 4 = 84.
      for (int i = 0; i < kL; ++i) bytes[i] = static_cast<uint8_t>(r * 16 + i);
    };
    Write(spec);
    Table* t = Open();
    EXPECT_NE(t, nullptr);
    return t;
  }
  // With from = 4 the check leaves out the bytes a partial read does not deliver.
  static bool Holds(const std::vector<uint8_t>& buf, int32_t r, int from = 0) {
    for (int i = from; i < kL; ++i) {
      if (buf[i] != static_cast<uint8_t>(r * 16 + i)) return false;
    }
    return true;
  }
};

TEST_F(RecordReadTest, RecordsByNumber) {
  Table* t = OpenRecords();
  std::vector<uint8_t> buf(kL);
  ASSERT_TRUE(ReadRecord(*t, 6, buf.data()));
  EXPECT_TRUE(Holds(buf, 6));
  ASSERT_TRUE(ReadRecord(*t, 0, buf.data()));  // the header slot
  EXPECT_EQ(0, std::memcmp(buf.data(), FileBytes("T.DAT").data(), kL));
  // Record 7 would start at 280, right behind record 6. For -1 and 0x7FFFFFFF there is no 32-bit
  // offset, so they fail before any read.
  for (int32_t bad : {7, 1000, -1, 0x7FFFFFFF}) {
    EXPECT_FALSE(ReadRecordDirect(*t, bad, buf.data())) << bad;
    EXPECT_EQ(DbStatus().DbErrorCode, kDbShortRead) << bad;
  }
}

TEST_F(RecordReadTest, DosFailuresBecomeRetryableCodes) {
  platform::FaultyDos& dos = Faulty();
  Table* t = OpenRecords();
  std::vector<uint8_t> buf(kL);
  dos.FailNth(DosOp::kRead, 1, platform::kDosLockViolation);
  EXPECT_FALSE(ReadRecord(*t, 2, buf.data()));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  dos.FailNth(DosOp::kRead, 1, platform::kDosLockViolation);
  EXPECT_FALSE(ReadRecordDirect(*t, 2, buf.data()));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbReadDirectFailed);
  EXPECT_EQ(DbErrorClass(), kClassLockConflict);
  // Both reads must fail here, the whole record and then the rest of it.
  dos.FailNth(DosOp::kRead, 1, platform::kDosLockViolation, 2);
  EXPECT_FALSE(ReadRecordPartial(*t, 2, buf.data()));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbReadPartialFailed);
  dos.FailNth(DosOp::kSeek, 1, platform::kDosInvalidHandle);
  EXPECT_FALSE(ReadRecordPartial(*t, 2, buf.data()));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbInvalidHandle);  // not a DOS failure: stands
  // The injected seek error was used up by the call before.
  EXPECT_TRUE(ReadRecordPartial(*t, 2, buf.data()));
  EXPECT_TRUE(Holds(buf, 2));
}

TEST_F(RecordReadTest, PartialReadAroundALockedPrefix) {
  Table* t = OpenRecords();
  platform::DosHandle other = -1;
  ASSERT_EQ(platform::Dos().Open(dir_.DosName("T.DAT"), platform::kAccessReadWrite |
                                                           platform::kShareDenyNone, &other), 0);
  // Locks bytes 200 to 203. The whole read runs into them; the second read starts at 204 and gets
  // through.
  ASSERT_EQ(platform::Dos().LockRegion(other, 5 * kL, 4), 0);
  std::vector<uint8_t> buf(kL, 0xAA);
  // The result is false although bytes arrived, because the first four are missing.
  EXPECT_FALSE(ReadRecordPartial(*t, 5, buf.data()));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbPartialRecord);
  EXPECT_EQ(DbErrorClass(), kClassNotFound);
  EXPECT_TRUE(Holds(buf, 5, 4));
  EXPECT_TRUE(ReadRecordPartial(*t, 4, buf.data()));  // a neighbour is not locked
  EXPECT_TRUE(Holds(buf, 4));
  platform::Dos().UnlockRegion(other, 5 * kL, 4);
  platform::Dos().Close(other);
}

}  // namespace
}  // namespace db
