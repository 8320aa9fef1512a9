/*
 * Drives shared opens, reads, locks and closes against real files in a temporary directory and
 * checks what they leave behind. Two probes recur: the dialog file is compared byte for byte with
 * an expected image, and a second node tries to lock ranges of it to show what is free. Failures
 * are forced by removing or rewriting files, by a heap too small for a block, or by FaultyDos,
 * which fails a chosen DOS call. A test that installs its own DOS services, heap or damaged file
 * does so before the call under test, since the order of DOS calls decides which step fails.
 */
#include "db/shared_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/critical_error.h"
#include "db/dialog_file.h"
#include "db/key_search.h"
#include "db/shared_reads.h"
#include "db/shared_test_fixture.h"
#include "platform/dos/bytes.h"
#include "platform/dos/fake_dos.h"
#include "platform/netshell/fake_netshell.h"
#include "tablewriter/dialog_writer.h"

namespace db {
namespace {

using platform::DosOp;

// Z x (M + 1) = 1 x 251: stations 0 to 250 have one byte each, so a full dialog file is 3 + 251 =
// 254 bytes long and its last slot is at offset 253.
constexpr int32_t kAreaLength = 251;  // Z = 1, M = 250

// Lock byte, mark, slots: zero for station 0 and `own`, FFh for the rest.
std::string FreshDialog(int16_t own) {
  // Starting from FFh marks each slot fully changed. The mark is stored low byte first, and the
  // slot of station s is at 3 + s, so `own` = 3 clears the byte at offset 6: a station has nothing
  // to catch up on from its own posting.
  std::string d(3 + kAreaLength, '\xFF');
  d[0] = 0;
  d[1] = static_cast<char>(kCleanMark & 0xFF);
  d[2] = static_cast<char>(kCleanMark >> 8);
  d[3] = 0;
  d[3 + own] = 0;
  return d;
}

// Journal page records for page p of the test index: one entry, "AAA" or
// what is given.
tablewriter::JournalPage JournalPageOf(int32_t p, const char* key = "AAA") {
  // The journal carries a whole index page, not a change to one, so replaying it puts this single
  // entry at the start of page p whatever was there before.
  tablewriter::JournalPage page;
  page.k = 1;
  page.keyLength = kTestKeyLength;
  page.page = p;
  page.entries = {{4, 0, key}};
  return page;
}

// Lets journal images be joined, cut and compared as strings; the length comes from the iterators,
// so zero bytes inside survive.
std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A journal whose writer died while writing its second record: the first
// (page 1) whole, then `kept` bytes of a record for page 2 (its tag and 2 +
// 2 + 19 + 8 bytes after it).
std::string CutJournal(size_t kept) {
  // Each builder starts its output with the lock byte. The second one's is skipped by substr(1,
  // ...), so its tag follows the first record directly, as in one continuous journal. A whole
  // second record is 2 + 2 + 2 + 19 + 8 = 33 bytes, so `kept` must stay below 33 for the record to
  // be cut.
  const auto whole = tablewriter::JournalBuilder().Page(JournalPageOf(1)).bytes();
  const auto second = tablewriter::JournalBuilder().Page(JournalPageOf(2, "ZZZ")).bytes();
  return Bytes(whole) + Bytes(second).substr(1, kept);
}
// Cut points inside the second record: in its tag, after it, in the index
// number, in the entries, in the page number, one byte short.
constexpr size_t kCutPoints[] = {1, 2, 3, 4, 12, 27, 32};

// Page p of the index file as the journal page with `key` would write it.
std::string JournaledPage(const std::string& index, int32_t p, const char* key = "AAA") {
  // A page is a 6-byte head and room for 62 entries of key length + 9 bytes. The comparison covers
  // the first 6 + 19 = 25 bytes, the head and the one journaled entry; what lies behind it in the
  // page is not looked at. The result is a word instead of a bool so that a failed expectation
  // reads clearly.
  const int32_t pageSize = 6 + 62 * (kTestKeyLength + 9);
  auto expected = tablewriter::EncodePage(kTestKeyLength, 0, JournalPageOf(p, key).entries);
  return index.substr(p * pageSize, 6 + 19) == Bytes(expected).substr(0, 25) ? "applied"
                                                                            : "not applied";
}

// The first open takes the new-file branch of FinishOpen, which posts all changes to the other
// stations. The second finds the clean mark and returns after unlocking, so the image must stay
// the same.
TEST_F(SharedTableTest, FirstOpenCreatesTheDialogFileAndAnotherChangesNothing) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS")) << DbStatus().DbErrorCode;
  EXPECT_EQ(Dialog(), FreshDialog(kTestStation));
  EXPECT_EQ(table->Share->SlotSize, 1);
  EXPECT_EQ(table->Share->SlotAreaLength, kAreaLength);
  EXPECT_FALSE(table->JournalMode);
  EXPECT_EQ(HeldLockCount(*table->Share), 0);
  // Nothing stays locked after the open.
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));

  // Two Table objects on the same files in one node: each has its own ShareState, so closing one
  // must leave the other open.
  Table* second = nullptr;
  ASSERT_TRUE(OpenTableJournaled(second, "C:\\USERS"));
  EXPECT_TRUE(second->JournalMode);
  EXPECT_EQ(Dialog(), FreshDialog(kTestStation));
  EXPECT_TRUE(CloseTable(second));
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(CloseTable(table));
  // The successful close has set `table` to null, which is not in the registry, so a repeated
  // close ends in 10080 before it touches a ShareState.
  EXPECT_FALSE(CloseTable(table));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTableNotOpen);
}

// The user table's name is built in lower case: the dialog file is made as
// DOS would store it, and found again in whatever case it has on disk.
TEST_F(SharedTableTest, DialogFileMadeInUpperCaseAndAnExistingOneKeptAsItIs) {
  WriteTable("USERFILE", TestTableSpec());
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\userfile")) << DbStatus().DbErrorCode;
  EXPECT_TRUE(dir_.Exists("USERFILE.DIA"));
  EXPECT_FALSE(dir_.Exists("userfile.DIA"));
  ASSERT_TRUE(CloseTable(table));
  // A rename behind the engine's back gives the file a mixed-case name. Had the next open missed
  // it, a second dialog file would appear under the upper-case name, and nodes would lock
  // different files.
  std::rename(dir_.Linux("USERFILE.DIA").c_str(), dir_.Linux("UserFile.dia").c_str());
  ASSERT_TRUE(OpenTable(table, "C:\\userfile")) << DbStatus().DbErrorCode;
  EXPECT_FALSE(dir_.Exists("USERFILE.DIA"));
  EXPECT_EQ(dir_.ReadFile("UserFile.dia"), FreshDialog(kTestStation));
  ASSERT_TRUE(CloseTable(table));

  // A failed first open takes away the file it made, by whatever name.
  std::remove(dir_.Linux("UserFile.dia").c_str());
  // Without the index file OpenTableFiles fails after the dialog file has been made, so OpenTable
  // has to erase it by the name it builds again from the file spec.
  std::remove(dir_.Linux("USERFILE.IX").c_str());
  EXPECT_FALSE(OpenTable(table, "C:\\userfile"));
  EXPECT_FALSE(dir_.Exists("USERFILE.DIA"));
}

// Slots start at offset 3 and are one byte wide here, so station 3 locks offset 3 + 3 = 6 and its
// neighbours at 5 and 7 stay free for other nodes.
TEST_F(SharedTableTest, LockRangesOfStation3) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  ASSERT_TRUE(LockOwnSlot(*table));
  EXPECT_FALSE(OtherCanLock("USERS.DIA", 6, 1));
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 5, 1));
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 7, 1));
  EXPECT_TRUE(UnlockOwnSlot(*table));
  EXPECT_FALSE(UnlockOwnSlot(*table));  // not locked any more

  // The exclusive lock is two ranges, the lock byte at 0 and the slot area from 3 to 253, hence a
  // count of 2. Holding the slot area shuts out all readers at once, because each read lock lies
  // inside it.
  ASSERT_TRUE(LockExclusive(*table));
  EXPECT_EQ(HeldLockCount(*table->Share), 2);
  EXPECT_FALSE(OtherCanLock("USERS.DIA", 0, 1));
  EXPECT_FALSE(OtherCanLock("USERS.DIA", 253, 1));  // 3 + 251 - 1
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 254, 1));
  EXPECT_TRUE(UnlockExclusive(*table));
  EXPECT_EQ(HeldLockCount(*table->Share), 0);
  EXPECT_FALSE(UnlockExclusive(*table));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbUnlockExclusiveFailed);

  // Another node holding the table: the read lock and the write lock fail.
  platform::DosHandle writer = OtherOpen("USERS.DIA");
  // The other node holds the slot area but not the lock byte. LockExclusive therefore gets its
  // first range and fails on the second, and must give the first back, or no node could open the
  // table any more.
  ASSERT_EQ(other_.LockRegion(writer, 3, kAreaLength), platform::kDosOk);
  ClearDbStatus();
  EXPECT_FALSE(LockOwnSlot(*table));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_FALSE(LockExclusive(*table));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbExclusiveLocked);
  EXPECT_EQ(HeldLockCount(*table->Share), 0);  // the lock byte was let go
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 1));
  other_.Close(writer);
}

// The table is closed while still exclusively locked: CloseTable has to release the held locks
// before it closes the files.
TEST_F(SharedTableTest, CloseReleasesHeldLocks) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  ASSERT_TRUE(LockExclusive(*table));
  ASSERT_TRUE(CloseTable(table));
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));
}

TEST_F(SharedTableTest, HeldLocksLiveInBlocksOf16) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  ShareState& share = *table->Share;
  // The entries are only recorded, with no DOS lock behind them. Offsets 0 to 15 fill the first
  // block and offset 16 opens a second one, which becomes the head of the list.
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(AddHeldLock(share, {5, i, 1}));
  EXPECT_EQ(HeldLockCount(share), 17);
  ASSERT_NE(share.HeldLocks->Next, nullptr);
  EXPECT_EQ(share.HeldLocks->Count, 1);  // newest block first
  // Removing an old entry moves the newest into its place; the emptied block
  // goes.
  RemoveHeldLock(share, {5, 2, 1});
  // Entry 16 was alone in the newest block. It moves into the place of entry 2, its block is
  // freed, and the older block is the head again with 16 entries, so there are no gaps to skip.
  EXPECT_EQ(share.HeldLocks->Next, nullptr);
  EXPECT_EQ(share.HeldLocks->Entries[2].Offset, 16);
  RemoveHeldLock(share, {5, 99, 1});  // not there
  EXPECT_EQ(HeldLockCount(share), 16);
  // Dropped here without unlocking; otherwise closing the table would try to release ranges that
  // were not locked.
  FreeHeldLocks(share);
  EXPECT_EQ(HeldLockCount(share), 0);
}

TEST_F(SharedTableTest, NoRoomForHeldLocksFailsTheLockAndUnlocksIt) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  // A HeldLockBlock holds 16 entries of 12 bytes or more, at least 192 bytes, so it cannot come
  // from 64. The DOS lock itself succeeds, and only recording it fails. A lock left without a
  // record would not be found by ReleaseHeldLocks, so it has to be undone on the spot.
  platform::Heap tiny(64);
  platform::Heap* saved = platform::SetProgramHeap(&tiny);
  ClearDbStatus();
  EXPECT_FALSE(LockOwnSlot(*table));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 6, 1));
  EXPECT_FALSE(LockExclusive(*table));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));
  // Restored before the table is closed, because the table's own blocks came from the saved heap.
  platform::SetProgramHeap(saved);
}

// Failed opens ----------------------------------------------------------------

struct OpenFailure {
  const char* what;
  // Says both whether a dialog file is there before the open and whether one must be there after
  // it: a file the open created is erased, one it found is kept.
  bool dialogExists;
  // Runs after the default dialog file is written, so a case may replace that file with a journal
  // or a stub as well as add faults.
  std::function<void(platform::FaultyDos&, platform::TempDir&)> arrange;
  int16_t code;
};

// Found by GoogleTest through the parameter's namespace; it prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.what; }

// Shared tests with FaultyDos; it outlives the fixture's closing of tables.
class FaultySharedTableTest : public SharedTableTest {
 protected:
  platform::FaultyDos faulty_;
};

class OpenFailureTest : public FaultySharedTableTest,
                        public ::testing::WithParamInterface<OpenFailure> {};

// One check for all failures of the open: the expected code, no table, no registry entry, no
// handle, and a dialog file that is either gone or byte for byte as it was and unlocked.
TEST_P(OpenFailureTest, LeavesNothingOpenOrLocked) {
  const OpenFailure& c = GetParam();
  const std::string journal = std::string(1, '\0') + "\x3F\x00";  // tag 63
  // Written as station 7 would leave it. Posting from the test station would clear a different
  // slot, so an unwanted rewrite shows up in the comparison with `before`.
  if (c.dialogExists) dir_.WriteFile("USERS.DIA", FreshDialog(7));
  c.arrange(faulty_, dir_);
  const std::string before = dir_.Exists("USERS.DIA") ? Dialog() : "";
  platform::SetDos(&faulty_);
  Table* table = nullptr;
  EXPECT_FALSE(OpenTable(table, "C:\\USERS"));
  EXPECT_EQ(DbStatus().DbErrorCode, c.code);
  // The normal services come back before the checks, so that no remaining fault can disturb the
  // probes for locks and file contents.
  platform::SetDos(nullptr);
  faulty_.ClearFaults();
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(FirstRegistryEntry(), nullptr);
  EXPECT_EQ(platform::LinuxDosServices().OpenHandleCount(), 0);
  EXPECT_EQ(dir_.Exists("USERS.DIA"), c.dialogExists);
  if (c.dialogExists) {
    EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));
    EXPECT_EQ(Dialog(), before);
  }
}

// Makes the nth call of `op` on a file whose name contains `name` fail. The count is per operation
// and file, so a case picks a step of the open by its place among such calls: the second write to
// USERS.DIA, for example, is the first one of PostChanges.
void FailNth(platform::FaultyDos& dos, DosOp op, const char* name, int nth,
             platform::DosError error) {
  platform::DosFault fault;
  fault.op = op;
  fault.nameContains = name;
  fault.nth = nth;
  fault.error = error;
  dos.AddFault(fault);
}

// The call meets a critical error that the engine's handler takes (a
// hardware fault: class 5, bit 1 clear).
void FailCritically(platform::FaultyDos& dos, DosOp op, const char* name) {
  // The handler is what sets this apart from a plain DOS error. FileExistence reads a plain error
  // as absence and looks at the status for a critical one, so the same attribute test gives 10355
  // here and an ordinary "not found" with FailNth.
  dos.SetCriticalErrorHandler(EngineCriticalErrorHandler);
  platform::DosFault fault;
  fault.op = op;
  fault.nameContains = name;
  fault.error = platform::kDosNotReady;
  fault.extended = {platform::kDosNotReady, platform::kClassHardware, platform::kActionRetry,
                    platform::kLocusBlockDevice};
  dos.AddFault(fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"noDataFile", false,
                    [](platform::FaultyDos&, platform::TempDir& d) {
                      // Found out while the lock byte is held, by which time the dialog file has
                      // been created; FailBeforeTable unlocks and closes it and OpenTable erases
                      // it.
                      std::remove(d.Linux("USERS.DAT").c_str());
                    },
                    kDbFileNotFound},
        OpenFailure{"noDataFileExistingDialog", true,
                    [](platform::FaultyDos&, platform::TempDir& d) {
                      std::remove(d.Linux("USERS.DAT").c_str());
                    },
                    kDbFileNotFound},
        OpenFailure{"noIndexFile", false,
                    [](platform::FaultyDos&, platform::TempDir& d) {
                      // OpenTableFiles gives this code itself. It passes through unchanged, since
                      // only a DOS failure is turned into the code for a failed shared open.
                      std::remove(d.Linux("USERS.IX").c_str());
                    },
                    kDbTableDamaged},
        OpenFailure{"dialogTestMeetsACriticalError", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // Fails before anything is created, opened or locked.
                      FailCritically(f, DosOp::kGetAttributes, "USERS.DIA");
                    },
                    kDbOpenShareFailed},
        OpenFailure{"dataTestMeetsACriticalError", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      FailCritically(f, DosOp::kGetAttributes, "USERS.DAT");
                    },
                    kDbOpenShareFailed},
        OpenFailure{"dataTestAccessDenied", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // The data file does exist, but any plain DOS error on the test counts as
                      // absence, so the caller sees "file not found" and not a code to retry.
                      FailNth(f, DosOp::kGetAttributes, "USERS.DAT", 1, platform::kDosAccessDenied);
                    },
                    kDbFileNotFound},
        OpenFailure{"dataTestAccessDeniedExistingDialog", true,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      FailNth(f, DosOp::kGetAttributes, "USERS.DAT", 1, platform::kDosAccessDenied);
                    },
                    kDbFileNotFound},
        OpenFailure{"dialogCreateFails", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // `created` is still false at this point, so OpenTable does not try to erase
                      // anything, and the DOS failure code is handed on as it is.
                      FailNth(f, DosOp::kCreate, "USERS.DIA", 1, platform::kDosAccessDenied);
                    },
                    kDbDosFailure},
        OpenFailure{"dialogFirstByteNotWritten", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // CreateDialogFile sets `created` before it writes the byte; that order is
                      // what gets the empty file erased after a full disk.
                      FailNth(f, DosOp::kWrite, "USERS.DIA", 1, platform::kDosDiskFull);
                    },
                    kDbDosFailure},
        OpenFailure{"dialogOpenFails", true,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      FailNth(f, DosOp::kOpen, "USERS.DIA", 1, platform::kDosSharingViolation);
                    },
                    kDbOpenShareFailed},
        OpenFailure{"lockByteHeld", true,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // The first lock an open takes is the lock byte, so this stands for another
                      // node being in the middle of its own open.
                      FailNth(f, DosOp::kLockRegion, "USERS.DIA", 1, platform::kDosLockViolation);
                    },
                    kDbOpenShareFailed},
        OpenFailure{"dataHeaderUnreadable", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // OpenTableFiles reports a DOS failure here, which OpenShared turns into the
                      // retried code because a lock by another node is the usual cause.
                      FailNth(f, DosOp::kRead, "USERS.DAT", 1, platform::kDosLockViolation);
                    },
                    kDbOpenShareFailed},
        OpenFailure{"postingFails", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // Write 1 is the single byte of CreateDialogFile, write 2 belongs to
                      // PostChanges. Its code goes through Abort without being translated.
                      FailNth(f, DosOp::kWrite, "USERS.DIA", 2, platform::kDosDiskFull);
                    },
                    kDbDosFailure},
        OpenFailure{"finalUnlockFails", false,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      // The first unlock of a new file's open is the last step of FinishOpen.
                      // Abort then unlocks the byte once more, and this second call gets through,
                      // so nothing stays locked.
                      FailNth(f, DosOp::kUnlockRegion, "USERS.DIA", 1, platform::kDosLockViolation);
                    },
                    kDbOpenUnlockFailed},
        OpenFailure{"markReadFails", true,
                    [](platform::FaultyDos& f, platform::TempDir&) {
                      FailNth(f, DosOp::kRead, "USERS.DIA", 1, platform::kDosLockViolation);
                    },
                    kDbOpenShareFailed},
        OpenFailure{"slotAreaHeld", true,
                    [](platform::FaultyDos& f, platform::TempDir& d) {
                      // With one byte in the file the read of the head comes up short. That is no
                      // DOS failure, so the open goes on as for an unfinished update and asks for
                      // the slot area, its second lock, which is refused.
                      d.WriteFile("USERS.DIA", std::string(1, '\0'));
                      FailNth(f, DosOp::kLockRegion, "USERS.DIA", 2, platform::kDosLockViolation);
                    },
                    kDbOpenShareFailed},
        // Reads of the dialog file: lock byte and mark, then the journal.
        OpenFailure{"journalTagUnreadable", true,
                    [](platform::FaultyDos& f, platform::TempDir& d) {
                      // Read 1 fetches the lock byte and mark, so read 2 is the first tag. The
                      // journal has to survive: the comparison with `before` shows that nothing
                      // was posted over it.
                      d.WriteFile("USERS.DIA", CutJournal(20));
                      FailNth(f, DosOp::kRead, "USERS.DIA", 2, platform::kDosLockViolation);
                    },
                    kDbDosFailure},
        OpenFailure{"journalRecordUnreadable", true,
                    [](platform::FaultyDos& f, platform::TempDir& d) {
                      // The tag of the first record is read, its body is not. This is kept apart
                      // from a journal that merely ends early, which the open finishes.
                      d.WriteFile("USERS.DIA", CutJournal(20));
                      FailNth(f, DosOp::kRead, "USERS.DIA", 3, platform::kDosLockViolation);
                    },
                    kDbDosFailure},
        OpenFailure{"badJournal", true,
                    [](platform::FaultyDos&, platform::TempDir& d) {
                      // The length is given because the image starts with a zero byte. An open
                      // reports an unreadable journal and leaves the file alone, whereas
                      // Reinitialise takes the same code as damage and writes over it.
                      d.WriteFile("USERS.DIA", std::string("\0\x3F\x00", 3));
                    },
                    kDbJournalFailed}),
    [](const ::testing::TestParamInfo<OpenFailure>& test) { return std::string(test.param.what); });

// Access denied on the test of the dialog file is no failure of the open
// (not the retried 10355): the file counts as absent and is made.
TEST_F(FaultySharedTableTest, ADosErrorOnTheDialogFileTestCountsAsAbsence) {
  FailNth(faulty_, DosOp::kGetAttributes, "USERS.DIA", 1, platform::kDosAccessDenied);
  platform::SetDos(&faulty_);
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS")) << DbStatus().DbErrorCode;
  EXPECT_EQ(faulty_.Calls(DosOp::kCreate), 1);
  EXPECT_EQ(Dialog(), FreshDialog(kTestStation));
  EXPECT_TRUE(CloseTable(table));
}

// The ShareState is taken first: a heap a block smaller than it (whatever
// the word size makes it) fails the open at that step.
TEST_F(SharedTableTest, NoMemoryForTheShareState) {
  // One byte too few for the ShareState. The failure comes with the dialog file created, open and
  // locked but before any table block exists, so FailBeforeTable and the erase in OpenTable do the
  // whole clean-up.
  platform::Heap tiny(sizeof(ShareState) - 1);
  ASSERT_LT(tiny.Size(), sizeof(ShareState));
  platform::Heap* saved = platform::SetProgramHeap(&tiny);
  Table* table = nullptr;
  EXPECT_FALSE(OpenTable(table, "C:\\USERS"));
  platform::SetProgramHeap(saved);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbNoMemoryShare);
  EXPECT_FALSE(dir_.Exists("USERS.DIA"));
  EXPECT_EQ(platform::LinuxDosServices().OpenHandleCount(), 0);
}

// Marking is part of the new-file branch alone, after the posting, in the order dialog, data,
// index. The dialog file is removed between the two opens because an existing one would skip the
// marking and the refusal would go unnoticed.
TEST_F(SharedTableTest, MarkShareableFailureForANewTable) {
  platform::FakeNetShell net;
  net.hasConnection = true;
  net.connection = kTestStation;
  platform::SetNet(&net);
  LogOn(1, 0);
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  EXPECT_EQ(net.shareableNames,
            (std::vector<std::string>{"C:\\USERS.DIA", "C:\\USERS.DAT", "C:\\USERS.IX"}));
  ASSERT_TRUE(CloseTable(table));
  std::remove(dir_.Linux("USERS.DIA").c_str());
  net.shareableOk = false;
  EXPECT_FALSE(OpenTable(table, "C:\\USERS"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbMarkShareableFailed);
  EXPECT_FALSE(dir_.Exists("USERS.DIA"));
  EXPECT_EQ(FirstRegistryEntry(), nullptr);
}

TEST_F(SharedTableTest, AnUnfinishedUpdateIsReplayedAndCleaned) {
  // A journal with its end written: the update was fully recorded but the clean mark was not put
  // back. The open replays page 1, then PostChanges replaces the journal with mark and slots.
  const auto journal = tablewriter::JournalBuilder().Page(JournalPageOf(1)).End().bytes();
  dir_.WriteFile("USERS.DIA", Bytes(journal));
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS")) << DbStatus().DbErrorCode;
  EXPECT_EQ(Dialog(), FreshDialog(kTestStation));
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));
  EXPECT_EQ(JournaledPage(dir_.ReadFile("USERS.IX"), 1), "applied");
}

// The next node to open the table finishes the journal of a writer that
// died while writing it, wherever it stopped.
TEST_F(SharedTableTest, AJournalCutInsideARecordIsFinishedByTheOpen) {
  // The untouched index is put back for each cut point; otherwise page 1 would still look applied
  // from the round before.
  const std::string index = dir_.ReadFile("USERS.IX");
  for (size_t kept : kCutPoints) {
    dir_.WriteFile("USERS.IX", index);
    dir_.WriteFile("USERS.DIA", CutJournal(kept));
    Table* table = nullptr;
    ASSERT_TRUE(OpenTable(table, "C:\\USERS")) << kept << ": " << DbStatus().DbErrorCode;
    EXPECT_EQ(Dialog(), FreshDialog(kTestStation)) << kept;
    const std::string after = dir_.ReadFile("USERS.IX");
    EXPECT_EQ(JournaledPage(after, 1), "applied") << kept;
    // The key "ZZZ" differs from that of page 1, so a cut record written to page 2 could be
    // recognised. Whole records are applied, the incomplete last one is dropped.
    EXPECT_EQ(JournaledPage(after, 2, "ZZZ"), "not applied") << kept;
    EXPECT_TRUE(CloseTable(table));
    EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength)) << kept;
  }
}

TEST_F(SharedTableTest, ShellMethodsOpenTheTableOnlyWithAShell) {
  constexpr int16_t kShellStation = 7;
  platform::StationShell shell(kShellStation);
  platform::NoNetShell none;
  for (uint8_t method : {1, 4, 5, 7}) {
    SCOPED_TRACE(int(method));
    // With no shell there is nobody to give a station number, and the number set by hand is not
    // accepted in its place.
    platform::SetNet(&none);
    LockMethod() = method;
    StationNumber() = kTestStation;
    EXPECT_FALSE(NetLogOn(true));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbBadStation);

    platform::SetNet(&shell);
    LogOn(method, kTestStation);
    EXPECT_EQ(StationNumber(), kShellStation);  // the shell's, not the node number
    EXPECT_EQ(MaxStations(), 250);
    Table* table = nullptr;
    ASSERT_TRUE(OpenTable(table, "C:\\USERS")) << DbStatus().DbErrorCode;
    EXPECT_EQ(Dialog(), FreshDialog(kShellStation));
    ASSERT_TRUE(LockOwnSlot(*table));
    // Station 7 locks offset 3 + 7 = 10. Offset 6, which the configured node number 3 would give,
    // must stay free, or two nodes could share a slot.
    EXPECT_FALSE(OtherCanLock("USERS.DIA", 3 + kShellStation, 1));
    EXPECT_TRUE(OtherCanLock("USERS.DIA", 3 + kTestStation, 1));
    EXPECT_TRUE(UnlockOwnSlot(*table));
    EXPECT_TRUE(OtherCanLock("USERS.DIA", 3 + kShellStation, 1));
    ASSERT_TRUE(CloseTable(table));
    // Removed so that the next method goes through the creation of the dialog file again.
    std::remove(dir_.Linux("USERS.DIA").c_str());
  }
}

// Changes posted by others ---------------------------------------------------

class ApplyTest : public SharedTableTest {
 protected:
  void SetUp() override {
    SharedTableTest::SetUp();
    // Installed before the open so that faults can name the table's files.
    platform::SetDos(&faulty_);
    ASSERT_TRUE(OpenTable(table_, "C:\\USERS"));
    // Fill the cache with the table's pages.
    int32_t record = 0;
    ASSERT_TRUE(LocateKeyShared(*table_, 1, record, "KEY07"));
    EXPECT_EQ(record, 7);
  }
  // Plays the part of another node's PostChanges by writing this station's slot straight into the
  // file, so the next BeginSharedRead finds it.
  void SetSlot(uint8_t value) {
    std::string d = Dialog();
    d[3 + kTestStation] = static_cast<char>(value);
    dir_.WriteFile("USERS.DIA", d);
  }
  int CachedPages() {
    int n = 0;
    // The walk is bounded by Count and does not look for an end of the list; each buffer owned by
    // this table adds one.
    PageBuffer* b = Ring().Head;
    for (uint16_t i = 0; i < Ring().Count; ++i, b = b->Next) n += b->Owner == table_;
    return n;
  }
  // Changes the root recorded in the index header on disk, behind the
  // engine's back.
  void ChangeIndexRootOnDisk(int32_t root) {
    std::string ix = dir_.ReadFile("USERS.IX");
    platform::PutI32(reinterpret_cast<uint8_t*>(ix.data()) + 16, root);
    dir_.WriteFile("USERS.IX", ix);
  }
  Table* table_ = nullptr;
  platform::FaultyDos faulty_;
};

// With one index the bits are 0 for the data file, 1 for the index and n + 1 = 2 for the summary.
// ApplyChanges acts on the summary bit: without it the pages stay cached and the slot is not even
// cleared.
TEST_F(ApplyTest, WithoutTheSummaryBitNothingIsRefreshed) {
  const int cached = CachedPages();
  ASSERT_GT(cached, 0);
  SetSlot(0x03);  // data and index bits, summary (bit 2) clear
  ASSERT_TRUE(BeginSharedRead(*table_));
  EXPECT_TRUE(UnlockOwnSlot(*table_));
  EXPECT_EQ(CachedPages(), cached);
  EXPECT_EQ(static_cast<uint8_t>(Dialog()[3 + kTestStation]), 0x03);
}

TEST_F(ApplyTest, DataBitAndSummaryDropPagesAndReReadOnlyTheDataHeader) {
  const int32_t root = table_->Files[1].Root;
  // Both headers are altered on disk, but only the data bit is set in the slot. The old root still
  // in memory afterwards proves that the index header was not read.
  ChangeIndexRootOnDisk(root + 100);
  std::string dat = dir_.ReadFile("USERS.DAT");
  platform::PutI32(reinterpret_cast<uint8_t*>(dat.data()) + 8, 4321);  // slot count
  dir_.WriteFile("USERS.DAT", dat);
  SetSlot(0x05);  // bit 0 and bit n + 1 = 2
  ASSERT_TRUE(BeginSharedRead(*table_));
  EXPECT_TRUE(UnlockOwnSlot(*table_));
  EXPECT_EQ(Dialog()[3 + kTestStation], 0);
  EXPECT_EQ(CachedPages(), 0);
  EXPECT_EQ(table_->Files[0].SlotCount, 4321);
  EXPECT_EQ(table_->Files[1].Root, root);  // not re-read
  // The stored search path goes even though the index header stays, since all cached pages of the
  // table were dropped.
  EXPECT_FALSE(table_->Files[1].Path.PathValid);
}

TEST_F(ApplyTest, AHeaderReadFailingPartWayMakesTheNextReadRefreshAll) {
  // ApplyChanges clears the slot before it reads the headers, so a failure here loses the bits
  // that say what changed. RefreshAll remembers that, and the next BeginSharedRead replaces the
  // empty slot with AllChanges().
  FailNth(faulty_, DosOp::kRead, "USERS.DAT", 1, platform::kDosLockViolation);
  SetSlot(0x07);
  EXPECT_FALSE(BeginSharedRead(*table_));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
  EXPECT_TRUE(table_->Share->RefreshAll);
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 3 + kTestStation, 1));  // no read lock left
  EXPECT_EQ(Dialog()[3 + kTestStation], 0);  // the slot was cleared first

  // The slot is empty now, yet every header is read again.
  faulty_.ClearFaults();
  faulty_.ResetCounts();
  ASSERT_TRUE(BeginSharedRead(*table_)) << DbStatus().DbErrorCode;
  EXPECT_TRUE(UnlockOwnSlot(*table_));
  EXPECT_FALSE(table_->Share->RefreshAll);
  // Lock byte and mark, the slot; then the data and the index header.
  EXPECT_EQ(faulty_.Calls(DosOp::kRead), 4);
  faulty_.ResetCounts();
  ASSERT_TRUE(BeginSharedRead(*table_));
  EXPECT_TRUE(UnlockOwnSlot(*table_));
  // Back to the two reads each shared read makes, head and slot: RefreshAll was reset and the
  // headers are not read a third time.
  EXPECT_EQ(faulty_.Calls(DosOp::kRead), 2);  // nothing to refresh
}

TEST_F(ApplyTest, ALostMarkIsRepairedAndTheReadStillSucceeds) {
  std::string d = Dialog();
  d[1] = 0;
  d[2] = 0;  // no mark, and no journal either: damage
  // Cutting the file to 3 bytes removes the slots too. BeginSharedRead sees no mark, gives up its
  // read lock and calls Reinitialise, which locks exclusively, posts all changes to rebuild the
  // full 254 bytes, and takes the read lock again.
  d.resize(3);
  dir_.WriteFile("USERS.DIA", d);
  uint8_t record[kTestRecordLength];
  ASSERT_TRUE(ReadRecordShared(*table_, 5, record)) << DbStatus().DbErrorCode;
  EXPECT_STREQ(reinterpret_cast<char*>(record), "record 05");
  EXPECT_EQ(Dialog(), FreshDialog(kTestStation));
  EXPECT_EQ(HeldLockCount(*table_->Share), 0);
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));
}

// A writer died while writing its journal with this node's table open: the
// next read finishes the journal and succeeds.
TEST_F(ApplyTest, AJournalCutInsideARecordIsFinishedByTheNextRead) {
  // The counterpart of the test with a fresh open: here one table stays open through all rounds,
  // so replay runs through Reinitialise, and pages cached before it must not be used after it.
  const std::string index = dir_.ReadFile("USERS.IX");
  for (size_t kept : kCutPoints) {
    dir_.WriteFile("USERS.IX", index);
    dir_.WriteFile("USERS.DIA", CutJournal(kept));
    uint8_t record[kTestRecordLength];
    ASSERT_TRUE(ReadRecordShared(*table_, 5, record)) << kept << ": " << DbStatus().DbErrorCode;
    EXPECT_STREQ(reinterpret_cast<char*>(record), "record 05");
    EXPECT_EQ(Dialog(), FreshDialog(kTestStation)) << kept;
    const std::string after = dir_.ReadFile("USERS.IX");
    EXPECT_EQ(JournaledPage(after, 1), "applied") << kept;
    EXPECT_EQ(JournaledPage(after, 2, "ZZZ"), "not applied") << kept;
    EXPECT_EQ(HeldLockCount(*table_->Share), 0);
    EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength)) << kept;
  }
}

// A journal that DOS fails to read is no damage: the read fails with a code
// the caller retries, and the journal stays for the next attempt.
TEST_F(ApplyTest, AJournalReadFailureFailsTheReadAndKeepsTheJournal) {
  for (int read : {2, 3}) {  // after the lock byte and mark: the tag, the record
    const std::string journal = CutJournal(20);
    dir_.WriteFile("USERS.DIA", journal);
    // Reinitialise clears only the code for an unreadable journal. A DOS failure leaves the file
    // as it is, and ReadRecordShared turns it into 10363.
    FailNth(faulty_, DosOp::kRead, "USERS.DIA", read, platform::kDosLockViolation);
    uint8_t record[kTestRecordLength];
    EXPECT_FALSE(ReadRecordShared(*table_, 5, record)) << read;
    EXPECT_EQ(DbStatus().DbErrorCode, kDbReadSharedFailed) << read;
    EXPECT_EQ(Dialog(), journal) << read;
    EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength)) << read;
    faulty_.ClearFaults();
  }
  // With the fault gone the same journal, still in the file from the last round, is replayed and
  // replaced by a fresh image.
  uint8_t record[kTestRecordLength];
  ASSERT_TRUE(ReadRecordShared(*table_, 5, record)) << DbStatus().DbErrorCode;
  EXPECT_EQ(Dialog(), FreshDialog(kTestStation));
}

TEST_F(ApplyTest, PostChangesOrsIntoOtherSlots) {
  std::string d = Dialog();
  // All slots are zeroed first, since in the FFh left by the open no added bit could be seen.
  for (int s = 0; s <= 250; ++s) d[3 + s] = 0;
  d[3 + 1] = 0x10;
  d[3 + 0] = 0x20;
  d[3 + kTestStation] = 0x40;
  dir_.WriteFile("USERS.DIA", d);
  ChangeSet changes;
  // Bits 1 and 2 give 02h | 04h = 06h. Station 1 already had 10h and ends with 16h: changes it has
  // not yet read are kept. The poster's own slot is cleared, as it knows its own changes.
  SetChangeBit(changes, 1);
  SetChangeBit(changes, 2);
  ASSERT_TRUE(PostChanges(*table_, changes));
  d = Dialog();
  EXPECT_EQ(d[3 + 0], 0x20);  // station 0 left as it was
  EXPECT_EQ(d[3 + 1], 0x16);
  EXPECT_EQ(d[3 + 2], 0x06);
  EXPECT_EQ(d[3 + kTestStation], 0);
  EXPECT_EQ(d[3 + 250], 0x06);
}

TEST_F(ApplyTest, LockExclusiveTries20TimesWithoutWaiting) {
  platform::DosHandle writer = OtherOpen("USERS.DIA");
  ASSERT_EQ(other_.LockRegion(writer, 3, kAreaLength), platform::kDosOk);
  faulty_.ResetCounts();
  EXPECT_FALSE(LockExclusive(*table_));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbExclusiveLocked);
  // One call for the lock byte, which succeeds, then 20 refused tries for the slot area: 21 in
  // all. The single unlock gives the lock byte back.
  EXPECT_EQ(faulty_.Calls(DosOp::kLockRegion), 1 + kExclusiveAttempts);
  EXPECT_EQ(faulty_.Calls(DosOp::kUnlockRegion), 1);  // the lock byte again
  other_.Close(writer);
  EXPECT_TRUE(LockExclusive(*table_));
  EXPECT_TRUE(UnlockExclusive(*table_));
}

// Shared reads -------------------------------------------------------------

TEST_F(ApplyTest, SharedReadsReportTheirOwnCodesAndReleaseTheLock) {
  // A missing key or a short read is a result, not a conflict, so its code comes through
  // untranslated; the lock is released all the same.
  int32_t record = 0;
  EXPECT_FALSE(LocateKeyShared(*table_, 1, record, "NOPE"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbKeyNotFound);
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 3 + kTestStation, 1));

  uint8_t buffer[kTestRecordLength];
  EXPECT_TRUE(ReadRecordShared(*table_, 0, buffer));  // the header slot
  EXPECT_FALSE(ReadRecordShared(*table_, 99, buffer));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbShortRead);

  // DOS failures inside: 10363 and 10364.
  platform::FaultyDos& faulty = faulty_;
  FailNth(faulty, DosOp::kRead, "USERS.DAT", 1, platform::kDosLockViolation);
  EXPECT_FALSE(ReadRecordShared(*table_, 2, buffer));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbReadSharedFailed);
  // The pages have to go, or the look-up would be answered from the cache and the fault on the
  // index file would not be met.
  DiscardTablePages(*table_);
  FailNth(faulty, DosOp::kRead, "USERS.IX", 1, platform::kDosLockViolation);
  EXPECT_FALSE(LocateKeyShared(*table_, 1, record, "KEY02"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbLocateSharedFailed);
  // The read lock cannot be had: the same codes.
  FailNth(faulty, DosOp::kLockRegion, "USERS.DIA", 1, platform::kDosLockViolation);
  EXPECT_FALSE(ReadRecordShared(*table_, 2, buffer));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbReadSharedFailed);
  FailNth(faulty, DosOp::kLockRegion, "USERS.DIA", 1, platform::kDosLockViolation);
  EXPECT_FALSE(LocateKeyShared(*table_, 1, record, "KEY02"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbLocateSharedFailed);
  EXPECT_EQ(ErrorClassOf(kDbReadSharedFailed), kClassLockConflict);
  // A failed release after a good read: 10341, the record is there.
  std::memset(buffer, 0, sizeof buffer);
  // The read itself is complete when the unlock fails, so the buffer is filled although the result
  // is false. The buffer was zeroed first to prove the text is from this read. The lock is still
  // recorded as held, which is why the UnlockOwnSlot below succeeds.
  FailNth(faulty, DosOp::kUnlockRegion, "USERS.DIA", 1, platform::kDosLockViolation);
  EXPECT_FALSE(ReadRecordShared(*table_, 3, buffer));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbReadUnlockFailed);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "record 03");
  EXPECT_TRUE(UnlockOwnSlot(*table_));
  EXPECT_TRUE(OtherCanLock("USERS.DIA", 0, 3 + kAreaLength));
}

// Single-user and the exit routine ------------------------------------------

TEST_F(SharedTableTest, SingleUserUsesTheSlotOfStation0AndLocksNothing) {
  // Logs on without a network: the slot area shrinks to the one slot of station 0.
  ASSERT_TRUE(NetLogOn(false));
  platform::Heap& heap = platform::ProgramHeap();
  ASSERT_GE(AllocatePageBuffers(static_cast<int32_t>(heap.TotalFree()) - 16 * 2443), 8);
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  // Lock byte, clean mark low byte first, and a single empty slot: 3 + 1 x (0 + 1) = 4 bytes. The
  // explicit length keeps the zero bytes at both ends.
  EXPECT_EQ(Dialog(), std::string("\0\xD0\x07\x00", 4));
  // Has no faults and serves as a call counter; installed after the open, it counts the shared
  // look-up alone.
  platform::FaultyDos counting;
  platform::SetDos(&counting);
  int32_t record = 0;
  EXPECT_TRUE(LocateKeyShared(*table, 1, record, "KEY11"));
  EXPECT_EQ(record, 11);
  EXPECT_EQ(counting.Calls(DosOp::kLockRegion) + counting.Calls(DosOp::kUnlockRegion), 0);
  platform::SetDos(nullptr);
}

TEST_F(SharedTableTest, CloseAllTablesClosesEveryTableAndReportsTheFirstFailure) {
  WriteTable("OTHER", TestTableSpec());
  Table* a = nullptr;
  Table* b = nullptr;
  Table* c = nullptr;
  platform::FaultyDos faulty;
  platform::SetDos(&faulty);
  ASSERT_TRUE(OpenTable(a, "C:\\USERS"));
  // Opened without the shared layer, in read/write deny-none mode, so this table has no dialog
  // file and no ShareState; closing it must cope with a null Share.
  ASSERT_TRUE(OpenTableFiles(b, "C:\\OTHER", 0x42));
  ASSERT_TRUE(OpenTable(c, "C:\\OTHER"));
  faulty.ResetCounts();
  FailNth(faulty, DosOp::kClose, "USERS.DAT", 1, platform::kDosInvalidHandle);
  // The file OTHER.IX is open twice, for `b` and for `c`, and the second of those closes fails.
  FailNth(faulty, DosOp::kClose, "OTHER.IX", 2, platform::kDosInvalidHandle);
  EXPECT_FALSE(CloseAllTables());
  platform::SetDos(nullptr);
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCloseFailed);
  EXPECT_EQ(FirstRegistryEntry(), nullptr);
  // Eight closes show that neither failure stopped the loop or left the other files of its table
  // open.
  EXPECT_EQ(faulty.Calls(DosOp::kClose), 8);  // 3 + 2 + 3 files
  // With the registry empty there is nothing to close, and that counts as success.
  EXPECT_TRUE(CloseAllTables());
}

}  // namespace
}  // namespace db
