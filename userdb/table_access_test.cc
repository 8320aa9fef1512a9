// The retry layer and the user table against tables written by the table
// writer, with lock conflicts scripted through FaultyDos and the pauses
// driven by a fake clock.
#include "userdb/table_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/db_status.h"
#include "db/engine.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/shared_table.h"
#include "db/table.h"
#include "platform/process/clock.h"
#include "platform/dos/dos.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"
#include "tablewriter/table_writer.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"
#include "userdb/user_table.h"

namespace userdb {
namespace {

// Four named users, then generated ones up to 30.
std::vector<std::string> Names() {
  // The position gives the record number: names[0] is record 1. The loop adds 26 names, Caller100
  // Sample to Caller125 Sample.
  std::vector<std::string> names = {"John Smith", "Mary Jones", "Sysop", "Ann Marie Example"};
  for (int i = 0; names.size() < 30; ++i) names.push_back("Caller" + std::to_string(100 + i) + " Sample");
  return names;
}
const std::vector<std::string> kNames = Names();

// The fake clock and what row 1 showed at every pause.
platform::FakeClock* g_clock = nullptr;
std::vector<std::string> g_shownAtPause;

// Runs in place of a real wait. It notes row 1 while the retry text is up and moves the fake clock
// by the time asked for, at least 1 ms, so that a pause can end without real time passing.
bool AdvanceOnWait(int timeoutMs) {
  g_shownAtPause.push_back(platform::LocalScreen().RowText(kRetryRow));
  g_clock->AdvanceMs(timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 1);
  return false;
}

// Puts the fake clock, the heap and the fault-scripting DOS in place before the engine starts and
// logs on as station 1, so lock conflicts can be scripted by call number.
class TableAccessTest : public ::testing::Test {
 protected:
  TableAccessTest() : heap_(256 * 1024) {
    g_clock = &clock_;
    g_shownAtPause.clear();
    machine_.Replace<platform::Clock*>(platform::SetClock, &clock_);
    machine_.Replace(platform::SetWaitHookForTest, AdvanceOnWait);
    machine_.Replace(platform::SetProgramHeap, &heap_);
    machine_.Replace<platform::DosServices*>(platform::SetDos, &faulty_);
    platform::LocalScreen().Reset();
    ResetRetriesForTest();
    db::StartEngine();
    db::LockMethod() = 2;  // DOS record locking, the configured node number
    db::StationNumber() = 1;
    db::NetLogOn(true);
    EXPECT_TRUE(db::DbStatus().DbOk);
    db::AllocatePageBuffers(static_cast<int32_t>(heap_.TotalFree()) - 10 * db::kPageBufferHeapBytes);
    EXPECT_TRUE(db::DbStatus().DbOk);
  }
  // The body runs before any member is destroyed, so tables are closed while faulty_ and heap_ are
  // still installed.
  ~TableAccessTest() override {
    db::CloseAllTables();
    db::ResetPageCache();
    db::NetLogOff();
    db::ResetNetGlobals();
  }

  // USERFILE with the named users; records of `length` bytes.
  void WriteUserFile(int32_t length = kUserRecordSize, int fill = 62) {
    // Builds only the name index, so key 1 is the one key that can be searched. Record n gets the
    // nth name and security level 10 times n, 40 for record 4.
    tablewriter::TableSpec spec;
    spec.recordLength = length;
    spec.recordCount = static_cast<int32_t>(kNames.size());
    spec.fillRecord = [length](int32_t n, uint8_t* bytes) {
      UserRecord r;
      r.SetUserName(kNames[static_cast<size_t>(n - 1)]);
      r.SetSecurityLevel(static_cast<uint16_t>(10 * n));
      r.data()[kUserRecordSize - 1] = 0xEE;  // last byte held
      std::memcpy(bytes, r.data(), std::min<size_t>(kUserRecordSize, static_cast<size_t>(length)));
      // Byte 258 is the first one past a 258-byte buffer, so a read that runs over would leave
      // 0xAB there. Only records longer than 258 bytes have it.
      if (length > static_cast<int32_t>(kUserRecordSize)) bytes[kUserRecordSize] = 0xAB;
    };
    tablewriter::IndexSpec names;
    names.keyLength = 23;
    // Entries per index page: 62 holds all 30 users in one page, while 3 forces a deeper tree.
    names.fill = fill;
    for (size_t i = 0; i < kNames.size(); ++i)
      names.entries.push_back({PackedName(kNames[i], 23), static_cast<int32_t>(i + 1)});
    spec.indexes = {names};
    auto result = tablewriter::WriteTable(spec, dir_.Linux("USERFILE.DAT"), dir_.Linux("USERFILE.IX"));
    ASSERT_TRUE(result.ok) << result.error;
    levels_ = result.indexes[0].levels;
  }

  std::string TableName() const { return dir_.DosName("USERFILE"); }

  // Opens the table and puts `name` into a search record.
  void OpenWithName(TableAccess& access, uint8_t* record, const std::string& name) {
    TableAccessInit(access, TableName(), BuildUserKey, 0);
    ASSERT_TRUE(TableAccessOpen(access));
    // The record needs at least 258 bytes, which are cleared first so that the name is all the
    // search record holds.
    std::memset(record, 0, kUserRecordSize);
    PutUserName(record, name);
  }

  platform::TempDir dir_;
  platform::FakeClock clock_;
  platform::Heap heap_;
  platform::FaultyDos faulty_;
  int levels_ = 0;
  platform::TestMachine machine_;  // last: undone before what it installed goes
};

std::string RetryText(int n) { return std::string(kRetryText) + std::to_string(n); }

TEST_F(TableAccessTest, LockThatClearsAfterThreeAttempts) {
  WriteUserFile();
  TableAccess access;
  uint8_t record[kUserRecordSize];
  OpenWithName(access, record, "mary jones");

  // Counting starts after the open, so lock call 1 is the first attempt of the search.
  faulty_.ResetCounts();
  // Calls 1 to 3 fail and the fourth goes through, which makes three pauses showing 1, 2 and 3.
  faulty_.FailNth(platform::DosOp::kLockRegion, 1, platform::kDosLockViolation, 3);
  TableAccessFind(access, kNameKey, record, sizeof record);
  ASSERT_TRUE(TableAccessStatusOk(access)) << access.LastError;
  EXPECT_EQ(UserRecord::FromBytes(record).UserName(), "Mary Jones");
  ASSERT_EQ(g_shownAtPause.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    std::string row = g_shownAtPause[static_cast<size_t>(n - 1)];
    // Columns count from 1 and the string from 0, hence the extra 1: 23 characters at column 57
    // sit at index 56.
    EXPECT_EQ(row.substr(80 - RetryText(n).size() - 1, RetryText(n).size()), RetryText(n));
  }
  EXPECT_EQ(Retries().SearchRetries, 0);

  // The next locked operation counts from 1 again: here the record read.
  g_shownAtPause.clear();
  // The search takes one lock and the read the next, so failing the second lets the search through
  // and makes ReadRetries count.
  faulty_.FailNth(platform::DosOp::kLockRegion, 2, platform::kDosLockViolation, 1);
  TableAccessFind(access, kNameKey, record, sizeof record);
  EXPECT_TRUE(TableAccessStatusOk(access));
  ASSERT_EQ(g_shownAtPause.size(), 1u);
  // The space after the number keeps 1 from matching the start of 10 or 100.
  EXPECT_NE(g_shownAtPause[0].find(RetryText(1) + " "), std::string::npos);
}

TEST_F(TableAccessTest, LockThatNeverClears) {
  WriteUserFile();
  TableAccess access;
  uint8_t record[kUserRecordSize];
  OpenWithName(access, record, "John Smith");

  faulty_.ResetCounts();
  // A count of -1 never runs out, so only RetryLimit ends the loop.
  faulty_.FailNth(platform::DosOp::kLockRegion, 1, platform::kDosLockViolation, -1);
  uint64_t before = clock_.MonotonicMs();
  TableAccessFind(access, kNameKey, record, sizeof record);
  EXPECT_FALSE(TableAccessStatusOk(access));
  EXPECT_EQ(access.LastError, db::kDbLocateSharedFailed);
  EXPECT_EQ(faulty_.Calls(platform::DosOp::kLockRegion), 100);
  // RetryDecision pauses after each failed attempt, the hundredth included, before it gives up.
  EXPECT_EQ(g_shownAtPause.size(), 100u);
  EXPECT_GE(clock_.MonotonicMs() - before, 100u * kRetryPauseMs);
  // The last text: 25 characters from column 55, its last in column 79.
  std::string row = platform::LocalScreen().RowText(kRetryRow);
  EXPECT_EQ(row.substr(54, 25), "Database Lock Retry # 100");
  EXPECT_EQ(platform::LocalScreen().AttrAt(kRetryRow, 55), kRetryAttr);
  EXPECT_EQ(Retries().SearchRetries, 0);
}

TEST_F(TableAccessTest, MissingKeyIsOneEngineCallAndNoText) {
  WriteUserFile();
  TableAccess access;
  uint8_t record[kUserRecordSize];
  OpenWithName(access, record, "Nobody Here");
  faulty_.ResetCounts();
  // A missing key is not a lock conflict, so RetryDecision accepts the first answer. The single
  // lock call is the search's; the read is never reached.
  TableAccessFind(access, kNameKey, record, sizeof record);
  EXPECT_FALSE(TableAccessStatusOk(access));
  EXPECT_EQ(access.LastError, db::kDbKeyNotFound);
  EXPECT_EQ(faulty_.Calls(platform::DosOp::kLockRegion), 1);
  EXPECT_TRUE(g_shownAtPause.empty());
  EXPECT_EQ(platform::LocalScreen().RowText(kRetryRow).find("Retry"), std::string::npos);
}

TEST_F(TableAccessTest, FoundRecordInAThreeLevelTreeReplacesTheBuffer) {
  WriteUserFile(kUserRecordSize, 3);
  ASSERT_EQ(levels_, 3) << "three entries per page and 30 users";
  UserTable* table = UserTableCreate(dir_.DosName("") , 0);
  ASSERT_TRUE(table->UserTableOpened);
  PutUserName(table->UserBuffer, "ann marie example");
  ASSERT_TRUE(UserTableFind(*table, kNameKey));
  UserRecord found = UserRecord::FromBytes(table->UserBuffer);
  EXPECT_EQ(found.UserName(), "Ann Marie Example");
  // Ann Marie Example is the fourth name, so the level is 40; the 0xEE below shows that the record
  // was read to its last byte.
  EXPECT_EQ(found.SecurityLevel(), 40);
  EXPECT_EQ(table->UserBuffer[kUserRecordSize - 1], 0xEE);
  delete table;
}

TEST_F(TableAccessTest, RecordLengthOtherThanTheBuffer) {
  for (int32_t length : {300, 200}) {
    SCOPED_TRACE(length);
    // The access of the round before goes out of scope without closing its table, and the same two
    // files are about to be written again.
    db::CloseAllTables();
    WriteUserFile(length);
    TableAccess access;
    uint8_t record[kUserRecordSize + 8];
    std::memset(record, 0x55, sizeof record);
    OpenWithName(access, record, "Sysop");
    record[kUserRecordSize] = 0x77;  // guard byte after the 258
    // The size passed is 258 and not sizeof record, so the extra eight bytes are outside what the
    // layer may write.
    TableAccessFind(access, kNameKey, record, kUserRecordSize);
    ASSERT_TRUE(TableAccessStatusOk(access)) << access.LastError;
    EXPECT_EQ(GetUserName(record), "Sysop");
    EXPECT_EQ(record[kUserRecordSize], 0x77) << "nothing written past the storage";
    EXPECT_EQ(record[kUserRecordSize - 1], length >= 258 ? 0xEE : 0x00);
  }
}

TEST_F(TableAccessTest, OpenChecksAndClosedTable) {
  TableAccess access;
  uint8_t record[kUserRecordSize] = {};

  // No data file; a directory in its place.
  TableAccessInit(access, TableName(), BuildUserKey, 0);
  EXPECT_FALSE(TableAccessOpen(access));
  EXPECT_EQ(access.LastError, kAccessNoDataFile);
  dir_.MakeDir("USERFILE.DAT");
  // A missing data file only sets the outcome, so the same access can be opened again without
  // TableAccessInit.
  EXPECT_FALSE(TableAccessOpen(access));
  EXPECT_EQ(access.LastError, kAccessNoDataFile);
  EXPECT_FALSE(access.TableIsOpen);

  // Find and read on a closed table; the engine's status says nothing.
  db::ClearDbStatus();
  TableAccessFind(access, kNameKey, record, sizeof record);
  EXPECT_FALSE(TableAccessStatusOk(access));
  EXPECT_EQ(access.LastError, kAccessNotOpen);
  EXPECT_FALSE(TableAccessRead(access, 1, record, sizeof record));
  EXPECT_EQ(access.LastError, kAccessNotOpen);
}

TEST_F(TableAccessTest, OpenRetriesLocksAndIgnoresAttributes) {
  WriteUserFile();
  // Only the directory attribute counts against a data file, so one with no attributes at all is
  // still found.
  ASSERT_EQ(platform::Dos().SetAttributes(TableName() + ".DAT", 0), platform::kDosOk);
  TableAccess access;
  TableAccessInit(access, TableName(), BuildUserKey, kJournaledOpenMode);
  faulty_.FailNth(platform::DosOp::kLockRegion, 1, platform::kDosLockViolation, 2);
  ASSERT_TRUE(TableAccessOpen(access)) << access.LastError;
  EXPECT_EQ(g_shownAtPause.size(), 2u);
  EXPECT_TRUE(access.TableHandle->JournalMode);

  // TableAccessOpen returns before it looks for the data file, so not even an attribute call
  // reaches DOS.
  faulty_.ResetCounts();
  EXPECT_TRUE(TableAccessOpen(access));
  EXPECT_EQ(faulty_.Calls(platform::DosOp::kAny), 0) << "an open table is not opened again";
}

TEST_F(TableAccessTest, FailedOpenGoesBackToClosed) {
  WriteUserFile();
  // The open gives up at the same limit of 100, and TableAccessInit then puts the handle back to
  // null.
  faulty_.FailNth(platform::DosOp::kLockRegion, 1, platform::kDosLockViolation, -1);
  TableAccess access;
  TableAccessInit(access, TableName(), BuildUserKey, 0);
  EXPECT_FALSE(TableAccessOpen(access));
  EXPECT_EQ(access.LastError, db::kDbOpenShareFailed);
  EXPECT_FALSE(access.TableIsOpen);
  EXPECT_EQ(access.TableHandle, nullptr);
  EXPECT_EQ(g_shownAtPause.size(), 100u);
}

}  // namespace
}  // namespace userdb
