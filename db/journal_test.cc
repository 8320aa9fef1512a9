#include "db/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/journal_replay.h"
#include "db/shared_test_fixture.h"
#include "db/table.h"
#include "platform/bytes.h"
#include "tools/tablewriter/dialog_writer.h"

namespace db {
namespace {

using tablewriter::JournalBuilder;
using tablewriter::JournalHeader;
using tablewriter::JournalPage;

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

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
  JournalPageRecord ours;
  ours.IndexNumber = 1;
  ours.PageNumber = 7;
  ours.LeftSubtree = 3;
  ours.Entries.assign(disk.begin() + 6, disk.begin() + 6 + 2 * (kTestKeyLength + 9));
  JournalHeaderRecord head{1, 9, 2, 40, 1184, 4, 1, -7, 5};
  std::vector<uint8_t> encoded = {0};
  for (const auto& part : {EncodePageRecord(ours, kTestKeyLength), EncodeHeaderRecord(head),
                           EncodeEndTag()})
    encoded.insert(encoded.end(), part.begin(), part.end());
  EXPECT_EQ(AsString(encoded), AsString(writer));

  // m = 2, K = 10: 2 + 2 + 2 + 38 + 8 bytes.
  EXPECT_EQ(kJournalTagBytes + PageRecordBytes(kTestKeyLength, 2), 52);
  const uint8_t* rest = writer.data() + 1 + kJournalTagBytes + kPageRecordIndexBytes;
  EXPECT_EQ(DecodePageRecordIndex(writer.data() + 3), 1);
  JournalPageRecord back = DecodePageRecordRest(1, rest, kTestKeyLength, 2);
  EXPECT_EQ(back.PageNumber, 7);
  EXPECT_EQ(back.LeftSubtree, 3);
  EXPECT_EQ(back.Entries, ours.Entries);
  JournalHeaderRecord h = DecodeHeaderRecord(writer.data() + 1 + 52 + kJournalTagBytes);
  EXPECT_EQ(h.FileNumber, 1);
  EXPECT_EQ(h.FreeHead, 9);
  EXPECT_EQ(h.Word20, 4);
  EXPECT_EQ(h.Duplicates, 1);
  EXPECT_EQ(h.Extra, -7);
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
  void TearDown() override {
    if (table_) {
      DbClose(table_->DialogFile);
      CloseTableFiles(table_);
    }
    SharedTableTest::TearDown();
  }
  bool Replay(const std::vector<uint8_t>& dialog) {
    dir_.WriteFile("USERS.DIA", AsString(dialog));
    EXPECT_TRUE(OpenTableFiles(table_, "C:\\USERS", 0x42)) << DbStatus().DbErrorCode;
    DbSetName(table_->DialogFile, "C:\\USERS.DIA");
    EXPECT_TRUE(DbOpen(table_->DialogFile, 0x42));
    return ReplayJournal(*table_);
  }
  int32_t PageSize() const { return layout_.indexes[0].pageSize; }

  tablewriter::WriteResult layout_;
  Table* table_ = nullptr;
};

TEST_F(ReplayTest, PageRecordWritesTheEntriesInUse) {
  const std::string before = dir_.ReadFile("USERS.IX");
  const int32_t page = 1;
  ASSERT_TRUE(Replay(JournalBuilder().Page(TwoEntryPage(page)).End().bytes()))
      << DbStatus().DbErrorCode;
  const std::string after = dir_.ReadFile("USERS.IX");
  const std::vector<uint8_t> expected = tablewriter::EncodePage(
      kTestKeyLength, 0, TwoEntryPage(page).entries);
  const size_t offset = static_cast<size_t>(page * PageSize());
  // 6 + 2 x 19 = 44 bytes go to the file; the rest of the page stays.
  EXPECT_EQ(after.substr(offset, 44), AsString(expected).substr(0, 44));
  EXPECT_EQ(after.substr(offset + 44), before.substr(offset + 44));
  EXPECT_EQ(after.substr(0, offset), before.substr(0, offset));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA").size(), 1u);
  for (PageBuffer* b = Ring().Head; b; b = b->Next == Ring().Head ? nullptr : b->Next)
    EXPECT_EQ(b->Owner, nullptr);
}

TEST_F(ReplayTest, HeaderRecordWritesTheLinkAndTheHeader) {
  JournalHeader header;
  header.k = 0;
  header.freeHead = 9;
  header.freeCount = 1;
  header.slotCount = 13;
  header.slotSize = kTestRecordLength;
  header.word20 = 1;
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
  header.freeHead = 0;
  header.slotCount = 7;
  header.slotSize = PageSize();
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
  DbClose(table_->DialogFile);
  CloseTableFiles(table_);

  EXPECT_TRUE(Replay(JournalBuilder().End().bytes()));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA").size(), 1u);
  DbClose(table_->DialogFile);
  CloseTableFiles(table_);

  EXPECT_TRUE(Replay(JournalBuilder().Page(TwoEntryPage(2)).bytes()));
  EXPECT_EQ(dir_.ReadFile("USERS.DIA").size(), 1u);
  EXPECT_NE(dir_.ReadFile("USERS.IX"), before);  // what was read stays applied
}

struct RefusedCase {
  const char* what;
  std::function<std::vector<uint8_t>(int32_t pageSize)> journal;
  int16_t code;
};

class RefusedJournalTest : public ReplayTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedJournalTest, RefusedAndLeftInPlace) {
  const std::string index = dir_.ReadFile("USERS.IX");
  const std::vector<uint8_t> journal = GetParam().journal(PageSize());
  EXPECT_FALSE(Replay(journal));
  EXPECT_EQ(DbStatus().DbErrorCode, GetParam().code);
  EXPECT_EQ(dir_.ReadFile("USERS.DIA"), AsString(journal));
  EXPECT_EQ(dir_.ReadFile("USERS.IX"), index);
}

JournalHeader DataHeader(int indexCount) {
  JournalHeader h;
  h.k = 0;
  h.slotSize = kTestRecordLength;
  h.word20 = indexCount;
  return h;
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
                      p.k = 2;
                      return JournalBuilder().Page(p).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"pageOfDataFile",
                    [](int32_t) {
                      JournalPage p = TwoEntryPage(1);
                      p.k = 0;
                      return JournalBuilder().Page(p).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"pageNumber0", [](int32_t) { return JournalBuilder().Page(TwoEntryPage(0)).End().bytes(); },
                    kDbJournalFailed},
        RefusedCase{"keyLengthByteAboveK",
                    [](int32_t) {
                      std::vector<uint8_t> j = JournalBuilder().Page(TwoEntryPage(1)).End().bytes();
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
                      h.slotSize = 64;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"pageSizeChanged",
                    [](int32_t pageSize) {
                      JournalHeader h;
                      h.k = 1;
                      h.slotSize = pageSize + 62;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"linkIntoTheHeaderSlot",
                    [](int32_t) {
                      JournalHeader h = DataHeader(1);
                      h.freeHead = 0;
                      h.link = 4;
                      return JournalBuilder().HeaderRecord(h).End().bytes();
                    },
                    kDbJournalFailed},
        RefusedCase{"cutInsideARecord",
                    [](int32_t) {
                      std::vector<uint8_t> j = JournalBuilder().Page(TwoEntryPage(1)).bytes();
                      j.resize(j.size() - 3);
                      return j;
                    },
                    kDbShortRead}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace db
