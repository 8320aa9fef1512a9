/*
 * Tests the journal codec against an independent builder, and the replay against real table files.
 * A replay test writes a table, places a journal beside it as the dialog file, opens both and
 * compares the files afterwards with copies taken before. Complete journals and journals cut short
 * must be applied and the dialog file reduced to its lock byte, whereas a refused record or a DOS
 * failure must leave the journal as it was. Replay leaves the files open in table_, so a test that
 * replays again closes them in between.
 */
#include "db/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/journal_replay.h"
#include "db/shared_test_fixture.h"
#include "db/table.h"
#include "platform/dos/bytes.h"
#include "platform/dos/fake_dos.h"
#include "tablewriter/dialog_writer.h"

namespace db {
namespace {

using tablewriter::JournalBuilder;
using tablewriter::JournalHeader;
using tablewriter::JournalPage;

// File contents are handled as strings here, so journals built as byte vectors are converted for
// writing and comparing.
std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A record the replay accepts for page 1 or 2 of the test table. Refusal cases start from it and
// change one thing, so the refusal can be traced to that change.
JournalPage TwoEntryPage(int32_t page) {
  JournalPage p;
  p.k = 1;
  p.keyLength = kTestKeyLength;
  p.page = page;
  p.leftSubtree = 0;
  p.entries = {{5, 0, "AA"}, {6, 0, "BB"}};
  return p;
}

TEST(JournalRecordTest, EncodingMatchesTheWriterAndDecodesBack) {
  JournalPage page = TwoEntryPage(7);
  page.leftSubtree = 3;
  JournalHeader header;
  header.k = 1;
  header.freeHead = 9;
  header.freeCount = 2;
  header.slotCount = 40;
  header.slotSize = 1184;
  header.word20 = 4;
  header.duplicates = 1;
  header.extra = -7;
  header.link = 5;
  const std::vector<uint8_t> writer =
      JournalBuilder(0).Page(page).HeaderRecord(header).End().bytes();

  // Ours, from the entries in disk form.
  std::vector<uint8_t> disk = tablewriter::EncodePage(kTestKeyLength, 3, page.entries);
  // Entries start at byte 6 of a disk page. The count and left subtree before them are skipped
  // because a journal record keeps these elsewhere, as its tag and in its trailer.
  JournalPageRecord ours;
  ours.IndexNumber = 1;
  ours.PageNumber = 7;
  ours.LeftSubtree = 3;
  ours.Entries.assign(disk.begin() + 6, disk.begin() + 6 + 2 * (kTestKeyLength + 9));
  // The zero before -7 is Byte21; the last value, 5, is the free-chain link.
  JournalHeaderRecord head{1, {9, 2, 40, 1184, 4, 1, 0, -7}, 5};
  // The journal starts at offset 1, so the lock byte is put in front to line up with the builder's
  // output.
  std::vector<uint8_t> encoded = {0};
  for (const auto& part : {EncodePageRecord(ours, kTestKeyLength), EncodeHeaderRecord(head),
                           EncodeEndTag()})
    encoded.insert(encoded.end(), part.begin(), part.end());
  EXPECT_EQ(AsString(encoded), AsString(writer));

  // m = 2, K = 10: 2 + 2 + 2 + 38 + 8 bytes.
  EXPECT_EQ(kJournalTagBytes + PageRecordBytes(kTestKeyLength, 2), 52);
  // Lock byte, tag and index number take 1 + 2 + 2 bytes, so the rest starts at offset 5.
  const uint8_t* rest = writer.data() + 1 + kJournalTagBytes + kPageRecordIndexBytes;
  EXPECT_EQ(DecodePageRecordIndex(writer.data() + 3), 1);
  JournalPageRecord back = DecodePageRecordRest(1, rest, kTestKeyLength, 2);
  EXPECT_EQ(back.PageNumber, 7);
  EXPECT_EQ(back.LeftSubtree, 3);
  EXPECT_EQ(back.Entries, ours.Entries);
  // The page record with its tag occupies offsets 1 to 52; the header's tag follows at 53 and its
  // body at 55.
  JournalHeaderRecord h = DecodeHeaderRecord(writer.data() + 1 + 52 + kJournalTagBytes);
  EXPECT_EQ(h.FileNumber, 1);
  EXPECT_EQ(h.Header.FreeHead, 9);
  EXPECT_EQ(h.Header.Word16, 4);
  EXPECT_EQ(h.Header.Flag, 1);
  EXPECT_EQ(h.Header.Extra, -7);
  EXPECT_EQ(h.Link, 5);
}

// Replay on a table this process owns (no Share): the table's files opened
// directly, the dialog file beside them holding the journal.
class ReplayTest : public SharedTableTest {
 protected:
  void SetUp() override {
    SharedTableTest::SetUp();
    layout_ = WriteTable("USERS", TestTableSpec());
  }
  // Replay opens the dialog file apart from the table's files, so it is closed apart too, and
  // first, while table_ still leads to it. table_ is null when a test failed before opening
  // anything.
  void TearDown() override {
    if (table_) {
      DbClose(table_->DialogFile);
      CloseTableFiles(table_);
    }
    SharedTableTest::TearDown();
  }
  // Opens the table through OpenTableFiles and then the dialog file by hand, so the replay under
  // test is the explicit call at the end. The files stay open for the test to inspect table_ and
  // are closed in TearDown.
  bool Replay(const std::vector<uint8_t>& dialog) {
    dir_.WriteFile("USERS.DIA", AsString(dialog));
    EXPECT_TRUE(OpenTableFiles(table_, "C:\\USERS", 0x42)) << DbStatus().DbErrorCode;
    DbSetName(table_->DialogFile, "C:\\USERS.DIA");
    EXPECT_TRUE(DbOpen(table_->DialogFile, 0x42));
    return ReplayJournal(*table_);
  }
  // Index numbers start at 1, but the writer's list starts at 0.
  int32_t PageSize() const { return layout_.indexes[0].pageSize; }

  tablewriter::WriteResult layout_;
  Table* table_ = nullptr;
  platform::FaultyDos faulty_;  // installed by the tests that want it
};

TEST_F(ReplayTest, PageRecordWritesTheEntriesInUse) {
  const std::string before = dir_.ReadFile("USERS.IX");
  const int32_t page = 1;
  ASSERT_TRUE(Replay(JournalBuilder().Page(TwoEntryPage(page)).End().bytes()))
      << DbStatus().DbErrorCode;
  const std::string after = dir_.ReadFile("USERS.IX");
  const std::vector<uint8_t> expected = tablewriter::EncodePage(
      kTestKeyLength, 0, TwoEntryPage(page).entries);
  // Row 0 of the index file holds the headers, so page n starts at n times the page size: page 1
  // at 1184 for K = 10.
  const size_t offset = static_cast<size_t>(page * PageSize());
  // 6 + 2 x 19 = 44 bytes go to the file; the rest of the page stays.
  EXPECT_EQ(after.substr(offset, 44), AsString(expected).substr(0, 44));
  EXPECT_EQ(after.substr(offset + 44), before.substr(offset + 44));
  EXPECT_EQ(after.substr(0, offset), before.substr(0, offset));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA").size(), 1u);
  // The replay borrows a cache buffer to write the page and has to release it; a buffer still
  // owned would count as a cached page of the table. The ring is circular, so the walk ends when
  // it comes back to the head, and an empty ring skips the loop.
  for (PageBuffer* b = Ring().Head; b; b = b->Next == Ring().Head ? nullptr : b->Next)
    EXPECT_EQ(b->Owner, nullptr);
}

TEST_F(ReplayTest, HeaderRecordWritesTheLinkAndTheHeader) {
  JournalHeader header;
  // File 0 is the data file, for which word20 below is the index count; it has to match the open
  // table or the record is refused.
  header.k = 0;
  header.freeHead = 9;
  header.freeCount = 1;
  header.slotCount = 13;
  header.slotSize = kTestRecordLength;
  header.word20 = 1;
  // A link other than -2 makes the replay write it into the slot named by freeHead before the
  // header goes out. The chain then runs from slot 9 to slot 5.
  header.link = 5;
  ASSERT_TRUE(Replay(JournalBuilder().HeaderRecord(header).End().bytes()))
      << DbStatus().DbErrorCode;
  const std::string data = dir_.ReadFile("USERS.DAT");
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_EQ(platform::GetI32(bytes + 9 * kTestRecordLength), 5);  // the link in record 9
  EXPECT_EQ(platform::GetI32(bytes + 0), 9);                      // free head
  EXPECT_EQ(platform::GetI32(bytes + 4), 1);                      // free count
  EXPECT_EQ(platform::GetI32(bytes + 8), 13);
  EXPECT_EQ(platform::GetI32(bytes + 16), 1);  // index count as 4 bytes
  EXPECT_EQ(bytes[20], 0);                     // closed properly
  EXPECT_EQ(table_->Files[0].FreeHead, 9);
  EXPECT_FALSE(table_->Files[0].HeaderModified);
}

TEST_F(ReplayTest, IndexHeaderRecordSetsRootDuplicatesAndExtra) {
  JournalHeader header;
  header.k = 1;
  // A head of 0 is accepted because this record brings no link; with one, the head would have to
  // be at least 1.
  header.freeHead = 0;
  header.slotCount = 7;
  header.slotSize = PageSize();
  // For an index the same word is the root page, not a count.
  header.word20 = 2;
  header.duplicates = 1;
  header.extra = 77;
  ASSERT_TRUE(Replay(JournalBuilder().HeaderRecord(header).End().bytes()));
  const std::string index = dir_.ReadFile("USERS.IX");
  const auto* bytes = reinterpret_cast<const uint8_t*>(index.data());
  EXPECT_EQ(platform::GetI32(bytes + 16), 2);
  EXPECT_EQ(bytes[20], 1);
  EXPECT_EQ(platform::GetI32(bytes + 22), 77);
  EXPECT_EQ(table_->Files[1].Root, 2);
  EXPECT_TRUE(table_->Files[1].Duplicates);
}

TEST_F(ReplayTest, AJournalEndingWhereATagShouldBeIsFinished) {
  const std::string before = dir_.ReadFile("USERS.IX");
  // Empty journal area, the clean state, and a record without an end tag.
  EXPECT_TRUE(Replay({0}));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA"), std::string(1, '\0'));
  EXPECT_EQ(dir_.ReadFile("USERS.IX"), before);
  // The next Replay opens everything afresh, so the files of this round are closed first.
  DbClose(table_->DialogFile);
  CloseTableFiles(table_);

  EXPECT_TRUE(Replay(JournalBuilder().End().bytes()));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA").size(), 1u);
  DbClose(table_->DialogFile);
  CloseTableFiles(table_);

  // The page is written as soon as its record has been read whole. Only then does the search for
  // another tag run into the end of the file.
  EXPECT_TRUE(Replay(JournalBuilder().Page(TwoEntryPage(2)).bytes()));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA").size(), 1u);
  EXPECT_NE(dir_.ReadFile("USERS.IX"), before);  // what was read stays applied
}

// Carries the two values the replay compares with the open table, record length and index count.
// The count is a parameter so that a refusal case can pass a wrong one.
JournalHeader DataHeader(int indexCount) {
  JournalHeader h;
  h.k = 0;
  h.slotSize = kTestRecordLength;
  h.word20 = indexCount;
  return h;
}

// A writer that died while writing its journal leaves it cut inside a
// record. The journal is finished there: the whole records before the cut
// are applied, the one cut off is not, and the journal is cut.
struct CutCase {
  // Also becomes the test's name, so it may hold only letters, digits and underscores.
  const char* what;
  bool pageFirst;  // page record, then header record; else the other way
  int32_t kept;    // bytes of the second record left in the journal
};

// GoogleTest finds this through the namespace of CutCase and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class CutJournalTest : public ReplayTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutJournalTest, RecordsBeforeTheCutAppliedAndTheJournalCut) {
  const CutCase& c = GetParam();
  JournalHeader header = DataHeader(1);
  // These two counts serve as markers: they appear in the data file only if the header record was
  // applied.
  header.freeCount = 3;
  header.slotCount = 77;
  // Neither builder adds an end tag, since one after the first record would finish the journal
  // before the cut is reached.
  const std::vector<uint8_t> page = JournalBuilder(0).Page(TwoEntryPage(1)).bytes();
  const std::vector<uint8_t> head = JournalBuilder(0).HeaderRecord(header).bytes();
  const std::vector<uint8_t>& first = c.pageFirst ? page : head;
  const std::vector<uint8_t>& second = c.pageFirst ? head : page;
  // Keeping the whole second record would leave nothing cut. A page record has 52 bytes with its
  // tag and a header record 36, so `kept` may be at most 51 or 35.
  ASSERT_LT(static_cast<size_t>(c.kept), second.size() - 1);  // after its lock byte
  std::vector<uint8_t> journal(first);
  // Each builder's bytes begin with a lock byte; the second one is dropped because the journal has
  // only one.
  journal.insert(journal.end(), second.begin() + 1, second.begin() + 1 + c.kept);

  const std::string index = dir_.ReadFile("USERS.IX");
  const std::string data = dir_.ReadFile("USERS.DAT");
  ASSERT_TRUE(Replay(journal)) << DbStatus().DbErrorCode;
  // The short read that revealed the end sets an error code, which the replay has to clear before
  // it reports success.
  EXPECT_TRUE(DbStatus().DbOk);
  EXPECT_EQ(dir_.ReadFile("USERS.DIA"), std::string(1, '\0'));
  const std::string indexAfter = dir_.ReadFile("USERS.IX");
  const std::string dataAfter = dir_.ReadFile("USERS.DAT");
  const auto* dataBytes = reinterpret_cast<const uint8_t*>(dataAfter.data());
  if (c.pageFirst) {
    EXPECT_NE(indexAfter, index);  // the page went to the index file
    EXPECT_EQ(dataAfter, data);    // the header record was not applied
  } else {
    // A page record is read to its last byte before anything is written, so a cut anywhere inside
    // it leaves the index file untouched.
    EXPECT_EQ(indexAfter, index);
    EXPECT_EQ(platform::GetI32(dataBytes + 4), 3);
    EXPECT_EQ(platform::GetI32(dataBytes + 8), 77);
  }
}

// Records after their 2-byte tag: page 2 + 48 bytes (index, unused, 2 x 19
// entries, page, leftmost), header 34 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutJournalTest,
    ::testing::Values(CutCase{"pageThenHalfAHeaderTag", true, 1},
                      CutCase{"pageThenAHeaderTagAlone", true, 2},
                      CutCase{"pageThenHeaderInsideItsFileNumber", true, 2 + 3},
                      CutCase{"pageThenHeaderShortOfItsLink", true, 2 + 30},
                      CutCase{"pageThenHeaderShortOfOneByte", true, 2 + 33},
                      CutCase{"headerThenAPageTagAlone", false, 2},
                      CutCase{"headerThenHalfAPageIndexNumber", false, 3},
                      CutCase{"headerThenAPageIndexNumber", false, 4},
                      CutCase{"headerThenPageInsideItsEntries", false, 2 + 20},
                      CutCase{"headerThenPageShortOfItsPageNumber", false, 2 + 42},
                      CutCase{"headerThenPageShortOfItsLeftmost", false, 2 + 46},
                      CutCase{"headerThenPageShortOfOneByte", false, 2 + 49}),
    [](const ::testing::TestParamInfo<CutCase>& test) { return std::string(test.param.what); });

// A read that DOS fails is no end of the journal: its code stands and the
// journal stays, at a tag or inside a record.
TEST_F(ReplayTest, ADosReadFailureKeepsItsCodeAndTheJournal) {
  const std::vector<uint8_t> journal = JournalBuilder().Page(TwoEntryPage(1)).End().bytes();
  const std::string index = dir_.ReadFile("USERS.IX");
  platform::SetDos(&faulty_);
  for (int read : {1, 2, 3}) {  // the tag, the index number, the rest of the record
    platform::DosFault fault;
    fault.op = platform::DosOp::kRead;
    fault.nameContains = "USERS.DIA";
    fault.nth = read;
    // The reader takes only a short read as the end of the journal. A lock violation is a
    // different failure and has to come out as kDbDosFailure.
    fault.error = platform::kDosLockViolation;
    faulty_.ClearFaults();
    dir_.WriteFile("USERS.DIA", AsString(journal));
    ASSERT_TRUE(OpenTableFiles(table_, "C:\\USERS", 0x42));
    DbSetName(table_->DialogFile, "C:\\USERS.DIA");
    ASSERT_TRUE(DbOpen(table_->DialogFile, 0x42));
    // Added after the files are open, so that the count of reads starts with the replay's own.
    faulty_.AddFault(fault);
    EXPECT_FALSE(ReplayJournal(*table_)) << read;
    EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure) << read;
    EXPECT_EQ(dir_.ReadFile("USERS.DIA"), AsString(journal)) << read;
    // All three failing reads come before the page is written, so the index file must be unchanged
    // in each round.
    EXPECT_EQ(dir_.ReadFile("USERS.IX"), index) << read;
    DbClose(table_->DialogFile);
    CloseTableFiles(table_);
  }
}

struct RefusedCase {
  const char* what;
  // A function rather than ready bytes, because the page size is known only after the fixture has
  // written the table.
  std::function<std::vector<uint8_t>(int32_t pageSize)> journal;
  int16_t code;
};

class RefusedJournalTest : public ReplayTest, public ::testing::WithParamInterface<RefusedCase> {};

// Unlike a journal cut short, a refused one is kept byte for byte for a later attempt. Each case
// puts the faulty record first, so nothing has been applied to the index file either.
TEST_P(RefusedJournalTest, RefusedAndLeftInPlace) {
  const std::string index = dir_.ReadFile("USERS.IX");
  const std::vector<uint8_t> journal = GetParam().journal(PageSize());
  EXPECT_FALSE(Replay(journal));
  EXPECT_EQ(DbStatus().DbErrorCode, GetParam().code);
  EXPECT_EQ(dir_.ReadFile("USERS.DIA"), AsString(journal));
  EXPECT_EQ(dir_.ReadFile("USERS.IX"), index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedJournalTest,
    ::testing::Values(
        RefusedCase{"tag63", [](int32_t) { return JournalBuilder().Tag(63).bytes(); },
                    kDbJournalFailed},
        RefusedCase{"tag999", [](int32_t) { return JournalBuilder().Tag(999).bytes(); },
                    kDbJournalFailed},
        RefusedCase{"pageOfIndex2",
                    [](int32_t) {
                      JournalPage p = TwoEntryPage(1);
                      // The table has one index. The number is checked before it is used to look
                      // up the key length, which the size of the remaining read depends on.
                      p.k = 2;
                      return JournalBuilder().Page(p).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"pageOfDataFile",
                    [](int32_t) {
                      JournalPage p = TwoEntryPage(1);
                      // File number 0 is valid in a header record, but the data file has no index
                      // pages, so page records start at 1.
                      p.k = 0;
                      return JournalBuilder().Page(p).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"pageNumber0", [](int32_t) { return JournalBuilder().Page(TwoEntryPage(0)).End().bytes(); },
                    kDbJournalFailed},
        RefusedCase{"keyLengthByteAboveK",
                    [](int32_t) {
                      std::vector<uint8_t> j = JournalBuilder().Page(TwoEntryPage(1)).End().bytes();
                      // Lock byte 1, tag 2, index number and unused word 4, then the entry's
                      // record and subtree 8: offset 15. Reading a key would cut the value 11 to
                      // K, but the replay refuses the record instead.
                      j[1 + 2 + 4 + 8] = kTestKeyLength + 1;  // entry 1's key length byte
                      return j;
                    },
                    kDbJournalFailed},
        RefusedCase{"headerOfIndex2",
                    [](int32_t) {
                      JournalHeader h = DataHeader(1);
                      h.k = 2;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"dataHeaderIndexCount2",
                    [](int32_t) { return JournalBuilder().HeaderRecord(DataHeader(2)).End().bytes(); },
                    kDbJournalFailed},
        RefusedCase{"recordLengthChanged",
                    [](int32_t) {
                      JournalHeader h = DataHeader(1);
                      // Slot positions are computed from the record length, so a journal may not
                      // change it.
                      h.slotSize = 64;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"pageSizeChanged",
                    [](int32_t pageSize) {
                      JournalHeader h;
                      h.k = 1;
                      // 62 bytes more is the page size of the next key length: 1184 becomes 1246,
                      // which fits K = 11. The size is plausible in itself, so only the comparison
                      // with the open index refuses it.
                      h.slotSize = pageSize + 62;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"linkIntoTheHeaderSlot",
                    [](int32_t) {
                      JournalHeader h = DataHeader(1);
                      // Slot 0 of the data file is its header. Writing the link there would
                      // overwrite the free chain head, so a record with a link needs a head of at
                      // least 1.
                      h.freeHead = 0;
                      h.link = 4;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed}),
    [](const ::testing::TestParamInfo<RefusedCase>& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace db
