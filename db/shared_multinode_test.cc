// Shared access between processes: the engine in this process, another node
// or the host stand-in in a forked process or the stand-in program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/dialog_file.h"
#include "db/shared_reads.h"
#include "db/shared_test_fixture.h"
#include "platform/dos/bytes.h"
#include "tools/hoststandin/host_standin.h"

namespace db {
namespace {

using hoststandin::DieAt;
using hoststandin::HostStandIn;
using hoststandin::PageChange;
using tablewriter::PageEntry;

constexpr int16_t kWriterStation = 7;
// A page is a 6-byte head, then room for 62 entries of key length + 9 bytes.
constexpr int32_t kPageSize = 6 + 62 * (kTestKeyLength + 9);

// Runs `body` in a forked process; its result is the exit code.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit keeps the child from running the parent's exit handlers and from flushing its copied
  // output buffers.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 means that the child was ended by a signal; no exit code can be mistaken for it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Can a process of its own lock the range?
bool AnotherProcessCanLock(const std::string& name, uint32_t offset, uint32_t length) {
  // An open that fails counts as "cannot lock". The child does not unlock, since the lock ends
  // with its process, so the probe leaves nothing behind.
  return InChild([&] {
           platform::LinuxDos dos;
           platform::DosHandle h;
           return dos.Open(name, 0x42, &h) == platform::kDosOk &&
                          dos.LockRegion(h, offset, length) == platform::kDosOk
                      ? 0
                      : 1;
         }) == 0;
}

struct Page {
  int32_t left = 0;
  std::vector<PageEntry> entries;
};

// Decodes a page as it lies in the file: the entry count in two bytes, the left number in four,
// then the entries.
Page ParsePage(const std::string& index, int32_t page) {
  const auto* p = reinterpret_cast<const uint8_t*>(index.data()) + page * kPageSize;
  Page out;
  out.left = platform::GetI32(p + 2);
  const int m = platform::GetI16(p);
  for (int i = 0; i < m; ++i) {
    // An entry is two 32-bit numbers, a length byte and the key. The step is fixed, so a shorter
    // key leaves unused bytes before the next entry.
    const uint8_t* e = p + 6 + i * (kTestKeyLength + 9);
    out.entries.push_back({platform::GetI32(e), platform::GetI32(e + 4),
                           std::string(reinterpret_cast<const char*>(e + 9), e[8])});
  }
  return out;
}

// The page of the tree holding `key`, and the page changed to hold
// `replacement` in its place (same order, same subtrees).
PageChange RenameKey(const std::string& index, int32_t pages, const std::string& key,
                     const std::string& replacement) {
  // Tree pages start at 1; page 0 is the header. The first match ends the search, and the caller
  // must pick a replacement that keeps the order: KEY02X still sorts between KEY02 and KEY03.
  for (int32_t page = 1; page <= pages; ++page) {
    Page p = ParsePage(index, page);
    for (PageEntry& e : p.entries) {
      if (e.key != key) continue;
      e.key = replacement;
      return PageChange{1, page, p.left, p.entries};
    }
  }
  // Marks the test as failed but lets it run on with an empty change.
  ADD_FAILURE() << "no page holds " << key;
  return PageChange{};
}

class MultiNodeTest : public SharedTableTest {
 protected:
  void SetUp() override {
    SharedTableTest::SetUp();
    layout_ = WriteTable("USERS", TestTableSpec());
  }
  // The stand-in, in a process of its own, applies `update` to the table
  // at `base` (dying where asked); returns the process's exit code.
  int Writer(const std::string& base, const hoststandin::Update& update, DieAt die) {
    // The exit code names the step: 1 for opening or taking the table, 2 for the update, 4 for
    // letting go, 0 when all went well. When asked to die, the process ends inside Apply with
    // kDiedOnPurpose and never gets to ReleaseExclusive.
    return InChild([&] {
      HostStandIn host;
      if (!host.Open(base, kWriterStation, 250) || !host.TakeExclusive()) return 1;
      if (!host.Apply(update, die)) return 2;
      return host.ReleaseExclusive() ? 0 : 4;
    });
  }
  // An update of both files: two index pages and both headers.
  hoststandin::Update TwoPagesAndHeaders() {
    // The pages are taken from USERS as it is on disk at this moment. The update also fits the
    // copies in other directories, because they are written from the same specification.
    const std::string index = dir_.ReadFile("USERS.IX");
    const int32_t pages = layout_.indexes[0].treePages;
    hoststandin::Update update;
    update.pages.push_back(RenameKey(index, pages, "KEY02", "KEY02X"));
    update.pages.push_back(RenameKey(index, pages, "KEY11", "KEY11X"));
    // The two keys must lie on different pages; otherwise a writer dying after the first page
    // would leave no page undone.
    EXPECT_NE(update.pages[0].page, update.pages[1].page);
    tablewriter::JournalHeader data;
    data.k = 0;
    data.freeHead = 4;
    data.freeCount = 1;
    // Slot 0 is the header, so the count is one more than the records; the index header below
    // counts its page 0 in the same way.
    data.slotCount = kTestRecords + 1;
    data.slotSize = kTestRecordLength;
    data.word20 = 1;
    data.link = 0;  // record 4 ends the free chain
    tablewriter::JournalHeader ix;
    ix.k = 1;
    ix.slotCount = pages + 1;
    ix.slotSize = kPageSize;
    ix.word20 = layout_.indexes[0].root;
    // A value the tests can recognise once the header has been read again.
    ix.extra = 99;
    update.headers = {data, ix};
    return update;
  }

  // Kept for the number of tree pages and the root, which TwoPagesAndHeaders needs.
  tablewriter::WriteResult layout_;
};

TEST_F(MultiNodeTest, AReaderBlockedByTheWriterRetriesUntilItIsGone) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  // The stand-in program holds the table until its input ends.
  int toChild[2], fromChild[2];
  // One pipe becomes the program's input and the other its output, so the test decides when the
  // table is let go and learns when that has happened.
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // If the child kept the write end of its own input, it would never see that input end and
    // would hold the table for good.
    close(toChild[1]);
    close(fromChild[0]);
    execl(HOSTSTANDIN_PROGRAM, HOSTSTANDIN_PROGRAM, "hold", "C:\\USERS", "7", "250",
          static_cast<char*>(nullptr));
    // Reached only when the program could not be started.
    _exit(127);
  }
  close(toChild[0]);
  // With the parent's copy of the write end closed, the reads below return 0 if the child dies,
  // instead of waiting forever.
  close(fromChild[1]);
  char said[16] = {};
  // Waits until the program reports that it holds the table; without this the reads below could
  // run before the lock is there. The zeroed buffer ends the text.
  ASSERT_GT(read(fromChild[0], said, 5), 0);
  ASSERT_STREQ(said, "held\n");

  uint8_t record[kTestRecordLength];
  int32_t number = 0;
  // Each attempt must fail in the same way and give back what it had locked, or a later retry
  // could not succeed.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(ReadRecordShared(*table, 5, record));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbReadSharedFailed);
    EXPECT_EQ(DbErrorClass(), kClassLockConflict);
    EXPECT_FALSE(LocateKeyShared(*table, 1, number, "KEY05"));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbLocateSharedFailed);
    EXPECT_EQ(DbErrorClass(), kClassLockConflict);
    EXPECT_EQ(HeldLockCount(*table->Share), 0);
  }

  close(toChild[1]);  // let go
  std::memset(said, 0, sizeof said);
  // Waits for the report that the table is free before reading again.
  ASSERT_GT(read(fromChild[0], said, 9), 0);
  EXPECT_STREQ(said, "released\n");
  close(fromChild[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The same open table now works without being reopened.
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY05")) << DbStatus().DbErrorCode;
  EXPECT_EQ(number, 5);
  ASSERT_TRUE(ReadRecordShared(*table, number, record));
  EXPECT_STREQ(reinterpret_cast<char*>(record), "record 05");
  // Nothing of this node's stays locked.
  EXPECT_TRUE(AnotherProcessCanLock("USERS.DIA", 0, 3 + 251));
}

TEST_F(MultiNodeTest, ChangesPostedByTheWriterAreSeenOnTheNextRead) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  int32_t number = 0;
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY02"));  // pages now cached

  hoststandin::Update update = TwoPagesAndHeaders();
  tablewriter::Bytes changed(kTestRecordLength, 0);
  std::memcpy(changed.data(), "changed 02", 10);
  update.records.push_back({2, changed});
  ASSERT_EQ(Writer("C:\\USERS", update, DieAt::kNever), 0);
  EXPECT_EQ(static_cast<uint8_t>(Dialog()[3 + kTestStation]), 0x07);  // data, index, summary
  // The writer marks the other node's slot and leaves its own at zero.
  EXPECT_EQ(Dialog()[3 + kWriterStation], 0);

  // The old key must be gone. A search that trusted the cached page would still find it.
  EXPECT_FALSE(LocateKeyShared(*table, 1, number, "KEY02"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbKeyNotFound);
  EXPECT_EQ(Dialog()[3 + kTestStation], 0);  // applied and cleared
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY02X"));
  EXPECT_EQ(number, 2);
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY11X"));
  EXPECT_EQ(number, 11);
  uint8_t record[kTestRecordLength];
  ASSERT_TRUE(ReadRecordShared(*table, 2, record));
  EXPECT_STREQ(reinterpret_cast<char*>(record), "changed 02");
  // No call asked for the headers; the reads above brought them in.
  EXPECT_EQ(table->Files[0].FreeHead, 4);  // headers re-read
  EXPECT_EQ(table->Files[0].SlotCount, kTestRecords + 1);
  EXPECT_EQ(table->Files[1].Extra, 99);
}

TEST_F(MultiNodeTest, TheStandInProgramPostsAChangeSet) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  int32_t number = 0;
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY03"));
  const int rc = InChild([] {
    execl(HOSTSTANDIN_PROGRAM, HOSTSTANDIN_PROGRAM, "touch", "C:\\USERS", "7", "250", "5",
          static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_EQ(rc, 0);
  // The slot holds the change set given to the program as its last argument, 5.
  EXPECT_EQ(Dialog()[3 + kTestStation], 0x05);
  EXPECT_EQ(Dialog()[3 + kWriterStation], 0);
  // The key itself did not change, but the read still has to take note of the mark and clear it.
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY03"));
  EXPECT_EQ(Dialog()[3 + kTestStation], 0);
}

TEST_F(MultiNodeTest, ASecondNodeOpeningChangesNothingInTheDialogFile) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  const std::string dialog = Dialog();
  // Three bytes and then one slot for each station number from 0 to 250.
  ASSERT_EQ(dialog.size(), 3u + 251);
  // The second node runs as station 9 in a forked process. Each step has its own exit code, so the
  // value of rc tells which one failed.
  int rc = InChild([&] {
    ResetEngineGlobals();  // forget the parent's tables: their files are its own
    LockMethod() = kDosLocking;
    StationNumber() = 9;
    if (!NetLogOn(true)) return 1;
    platform::Heap& heap = platform::ProgramHeap();
    // Keeps all but 10 x 2443 bytes of the heap free, which leaves room for ten buffers; fewer
    // than 8 would mean that none are kept.
    if (AllocatePageBuffers(static_cast<int32_t>(heap.TotalFree()) - 10 * 2443) < 8) return 2;
    Table* mine = nullptr;
    if (!OpenTable(mine, "C:\\USERS")) return 3;
    // Compared before the first read, because that read is allowed to change the slot.
    if (Dialog() != dialog) return 4;
    // Its first read applies the changes it was told of and empties its slot.
    int32_t number = 0;
    if (!LocateKeyShared(*mine, 1, number, "KEY09") || number != 9) return 5;
    return CloseTable(mine) ? 0 : 6;
  });
  EXPECT_EQ(rc, 0);
  std::string expected = dialog;
  // Slot 9 is the one byte that may differ from the dialog file seen before.
  expected[3 + 9] = 0;
  EXPECT_EQ(Dialog(), expected);
}

TEST_F(MultiNodeTest, AJournalLeftByAWriterThatDiedIsReplayedByTheNextOpener) {
  // The same table in two directories: in B the update completes, in A the
  // writer dies after its journal and the first page.
  dir_.MakeDir("A");
  dir_.MakeDir("B");
  for (const char* sub : {"A", "B"}) {
    tablewriter::WriteTable(TestTableSpec(), dir_.Linux(std::string(sub) + "/USERS.DAT"),
                            dir_.Linux(std::string(sub) + "/USERS.IX"));
    Table* t = nullptr;
    // Opening and closing once gives each copy its dialog file; the table writer makes only the
    // data and index files.
    ASSERT_TRUE(OpenTable(t, std::string("C:\\") + sub + "\\USERS"));
    ASSERT_TRUE(CloseTable(t));
  }
  const hoststandin::Update update = TwoPagesAndHeaders();
  ASSERT_EQ(Writer("C:\\B\\USERS", update, DieAt::kNever), 0);
  ASSERT_EQ(Writer("C:\\A\\USERS", update, DieAt::kAfterFirstPage), hoststandin::kDiedOnPurpose);
  // Makes sure that A really is left half updated, or the replay below would prove nothing.
  ASSERT_NE(dir_.ReadFile("A/USERS.IX"), dir_.ReadFile("B/USERS.IX"));
  // Bytes 1 and 2 differ from D0 07 while a journal is waiting; after the replay they hold it
  // again.
  ASSERT_NE(dir_.ReadFile("A/USERS.DIA").substr(1, 2), std::string("\xD0\x07", 2));

  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\A\\USERS")) << DbStatus().DbErrorCode;
  // B, where the same update ran to its end, is the model: the replay must give the same files
  // byte for byte.
  EXPECT_EQ(dir_.ReadFile("A/USERS.IX"), dir_.ReadFile("B/USERS.IX"));
  EXPECT_EQ(dir_.ReadFile("A/USERS.DAT"), dir_.ReadFile("B/USERS.DAT"));
  // After the replay the file is exactly 254 bytes long. Slot 0 and this node's slot are zero and
  // the others FF, the dead writer's slot 7 included. The length of 4 is given because the text
  // contains zero bytes.
  std::string expected(3 + 251, '\xFF');
  expected.replace(0, 4, std::string("\0\xD0\x07\0", 4));
  expected[3 + kTestStation] = 0;
  EXPECT_EQ(dir_.ReadFile("A/USERS.DIA"), expected);
  EXPECT_TRUE(AnotherProcessCanLock("A\\USERS.DIA", 0, 3 + 251));
  int32_t number = 0;
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY11X"));
  EXPECT_EQ(number, 11);
}

TEST_F(MultiNodeTest, AWriterDyingWhileAReaderHasTheTableOpenIsReplayedByTheReader) {
  dir_.MakeDir("B");
  tablewriter::WriteTable(TestTableSpec(), dir_.Linux("B/USERS.DAT"), dir_.Linux("B/USERS.IX"));
  Table* done = nullptr;
  ASSERT_TRUE(OpenTable(done, "C:\\B\\USERS"));
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  int32_t number = 0;
  // Brings pages into the cache that the replay will make out of date.
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY02"));

  const hoststandin::Update update = TwoPagesAndHeaders();
  ASSERT_EQ(Writer("C:\\B\\USERS", update, DieAt::kNever), 0);
  // The writer dies before it has marked this node's slot, so the reader must notice the waiting
  // journal itself.
  ASSERT_EQ(Writer("C:\\USERS", update, DieAt::kAfterJournal), hoststandin::kDiedOnPurpose);

  // The next read finds no mark, replays the journal and reads correctly.
  ASSERT_TRUE(LocateKeyShared(*table, 1, number, "KEY02X")) << DbStatus().DbErrorCode;
  EXPECT_EQ(number, 2);
  EXPECT_EQ(dir_.ReadFile("USERS.IX"), dir_.ReadFile("B/USERS.IX"));
  // This update carries no records, so in the data file only the start, with the header, is
  // compared.
  EXPECT_EQ(dir_.ReadFile("USERS.DAT").substr(0, 26), dir_.ReadFile("B/USERS.DAT").substr(0, 26));
  EXPECT_EQ(table->Files[0].FreeHead, 4);
  EXPECT_EQ(Dialog().substr(1, 2), std::string("\xD0\x07", 2));
  EXPECT_EQ(HeldLockCount(*table->Share), 0);
  EXPECT_TRUE(AnotherProcessCanLock("USERS.DIA", 0, 3 + 251));
}

TEST_F(MultiNodeTest, AFailedOpenLeavesNoLockAndNoDialogFileOfItsOwn) {
  Table* table = nullptr;
  ASSERT_TRUE(OpenTable(table, "C:\\USERS"));
  // One good open and close leaves a dialog file whose content can be compared after the failure.
  ASSERT_TRUE(CloseTable(table));
  const std::string dialog = Dialog();
  std::remove(dir_.Linux("USERS.IX").c_str());
  // The data file is there but its index is not, which counts as a damaged table and not as a
  // missing file.
  EXPECT_FALSE(OpenTable(table, "C:\\USERS"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbTableDamaged);
  EXPECT_EQ(Dialog(), dialog);
  EXPECT_TRUE(AnotherProcessCanLock("USERS.DIA", 0, 1));
  EXPECT_TRUE(AnotherProcessCanLock("USERS.DIA", 3, 251));

  // A journal that cannot be replayed: the slot area was taken as well.
  dir_.WriteFile("USERS.DIA", std::string("\0\x3F\x00", 3));
  // Puts the index back, so that the journal is the only thing wrong with the table.
  WriteTable("USERS", TestTableSpec());
  EXPECT_FALSE(OpenTable(table, "C:\\USERS"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbJournalFailed);
  EXPECT_TRUE(AnotherProcessCanLock("USERS.DIA", 0, 1));
  EXPECT_TRUE(AnotherProcessCanLock("USERS.DIA", 3, 251));

  std::remove(dir_.Linux("USERS.DIA").c_str());
  std::remove(dir_.Linux("USERS.DAT").c_str());
  // With data and dialog file both gone, the open must not leave behind a new dialog file for a
  // table that does not exist.
  EXPECT_FALSE(OpenTable(table, "C:\\USERS"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbFileNotFound);
  EXPECT_FALSE(dir_.Exists("USERS.DIA"));
}

}  // namespace
}  // namespace db
