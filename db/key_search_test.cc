/*
 * Checks key comparison, lookup and in-order traversal against index files that a table writer
 * builds with a chosen key length, entry count and fill. LocateKey sets the position kept in the
 * index's SearchPath and AdvanceKey walks on from it, so the order of the calls in a test matters.
 * The result code is read from DbStatus straight after the call it belongs to. The damage tests
 * patch or cut T.IX on disk and then expect an error code instead of an endless descent.
 */
#include "db/key_search.h"

#include <gtest/gtest.h>

#include "db/db_status.h"
#include "db/engine_test_support.h"
#include "db/page_cache.h"
#include "platform/dos/bytes.h"

namespace db {
namespace {

using platform::DosOp;

// Builds the bytes of a page reference as PutI32 stores them, so that Patch can write them over
// one in the index file.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  platform::PutI32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// The \xE1 row fails if bytes are compared as signed char, since 0xE1 would then be negative and
// sort before \x7A.
TEST(CompareKeysTest, Order) {
  struct Case {
    std::string a, b;
    int32_t ra, rb;
    // With this false the record numbers are ignored, so SAME with 9 and 3 gives 0. With it true
    // they break the tie as signed numbers, so -5 sorts before 3. They never outrank the key: A
    // with 9 still precedes B with 1.
    bool dups;
    int result;
  } cases[] = {
      {"AB", "ABC", 0, 0, false, -1},
      {"ABC", "ABD", 0, 0, false, -1},
      {"ABD", "ABC", 0, 0, false, 1},
      {"\xE1", "\x7A", 0, 0, false, 1},
      {"", "A", 0, 0, false, -1},
      {"SAME", "SAME", 9, 3, false, 0},
      {"SAME", "SAME", 9, 3, true, 1},
      {"SAME", "SAME", 0, 3, true, -1},
      {"SAME", "SAME", -5, 3, true, -1},
      {"SAME", "SAME", 4, 4, true, 0},
      {"A", "B", 9, 1, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareKeys(c.a, c.b, c.ra, c.rb, c.dups), c.result) << c.a << " " << c.b;
  }
}

class KeySearchTest : public EngineTest {
 protected:
  // Writes and opens a table of ten records with this one index, which is therefore index 1. The
  // caller can ask for the layout to learn root pages and level counts.
  Table* OpenIndex(const tablewriter::IndexSpec& index, tablewriter::WriteResult* layout = nullptr) {
    tablewriter::TableSpec spec;
    spec.recordCount = 10;
    spec.indexes.push_back(index);
    auto result = Write(spec);
    if (layout) *layout = result;
    Table* t = Open();
    // An ASSERT can't be used in a function that returns a value, so a failed open is recorded
    // here and the caller gets the null pointer.
    EXPECT_NE(t, nullptr) << DbStatus().DbErrorCode;
    // A test may open several tables in turn; the buffers are allocated only while the ring has
    // none.
    if (Ring().Count == 0) AllocateBuffers(8);
    return t;
  }
  // Every entry from the current position to the end, as "key=record".
  std::vector<std::string> Rest(Table& t, int k = 1) {
    std::vector<std::string> out;
    int32_t record = 0;
    std::string key;
    while (AdvanceKey(t, k, &record, &key)) out.push_back(key + "=" + std::to_string(record));
    // The loop stops on any failure, so the code is checked to tell a real end of the index from a
    // read error halfway.
    EXPECT_EQ(DbStatus().DbErrorCode, kDbEndOfIndex);
    return out;
  }
  // Holds only for indexes with six-byte keys; a test with another key length has to work out its
  // own page size.
  int32_t Pk() const { return PageSizeForKey(6); }
};

TEST_F(KeySearchTest, ThreeLevelTreeInKeyOrder) {
  tablewriter::WriteResult layout;
  Table* t = OpenIndex(SampleIndex(6, 100, 4), &layout);
  ASSERT_EQ(layout.indexes[0].levels, 3);
  int32_t record = -1;
  // A sorts before the sample keys, so the failed lookup leaves the path ahead of the first entry
  // and Rest returns all 100.
  EXPECT_FALSE(LocateKey(*t, 1, &record, "A"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbKeyNotFound);
  std::vector<std::string> all = Rest(*t);
  ASSERT_EQ(all.size(), 100u);
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(all[i - 1], SampleKey(i) + "=" + std::to_string(i));
  // After the end the path is empty but valid: the index starts again.
  std::string key;
  EXPECT_TRUE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(key, SampleKey(1));
}

TEST_F(KeySearchTest, EveryKeyFoundForManyShapes) {
  for (int fill : {2, 3, 62}) {
    for (int count : {1, 2, 7, 64, 700}) {
      Table* t = OpenIndex(SampleIndex(6, count, fill));
      for (int i = 1; i <= count; ++i) {
        int32_t record = 0;
        ASSERT_TRUE(LocateKey(*t, 1, &record, SampleKey(i))) << fill << "/" << count << "/" << i;
        EXPECT_EQ(record, i);
      }
      int32_t record = 0;
      // The position is now on the first entry itself, and AdvanceKey starts after it, so count -
      // 1 entries remain: none when count is 1.
      ASSERT_TRUE(LocateKey(*t, 1, &record, SampleKey(1)));
      EXPECT_EQ(Rest(*t).size(), static_cast<size_t>(count - 1)) << fill << "/" << count;
      CloseTableFiles(t);
    }
  }
}

TEST_F(KeySearchTest, MissingKeysAndPositions) {
  tablewriter::IndexSpec index;
  index.keyLength = 4;
  for (auto [key, rec] : {std::pair{"BBBB", 2}, {"DDDD", 4}, {"FFFF", 6}}) {
    index.entries.push_back({key, rec});
  }
  Table* t = OpenIndex(index);
  int32_t record = 0;
  std::string key;
  // CCCC falls between BBBB and DDDD. The path stays just after BBBB, which makes DDDD the next
  // entry even though the lookup failed.
  EXPECT_FALSE(LocateKey(*t, 1, &record, "CCCC"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbKeyNotFound);
  EXPECT_TRUE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(key, "DDDD");
  // A search key longer than K matches on its first K bytes.
  EXPECT_TRUE(LocateKey(*t, 1, &record, "FFFFxyz"));
  EXPECT_EQ(record, 6);
  EXPECT_FALSE(LocateKey(*t, 1, &record, "ZZZZ"));
  EXPECT_FALSE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbEndOfIndex);

  // SearchIndex alone reports not found with code 0.
  std::string probe = "CCCC";
  // SearchIndex takes the record number as part of what it looks for, so the value left by earlier
  // calls is cleared first.
  record = 0;
  EXPECT_FALSE(SearchIndex(*t, 1, &record, &probe));
  EXPECT_EQ(DbStatus().DbErrorCode, 0);
}

TEST_F(KeySearchTest, IndexNumberAndPositionErrors) {
  Table* t = OpenIndex(SampleIndex(6, 5, 62));
  int32_t record = 0;
  std::string key;
  // Opening an index gives it no position; a lookup has to come first.
  EXPECT_FALSE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbNoPosition);
  // The table has one index, so 1 is the only valid number. Each call reports a bad number with a
  // code of its own.
  for (int k : {0, 2, -1}) {
    EXPECT_FALSE(LocateKey(*t, k, &record, "K00001"));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbLocateBadIndex);
    EXPECT_FALSE(AdvanceKey(*t, k, &record, &key));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbAdvanceBadIndex);
  }
}

TEST_F(KeySearchTest, EmptyIndex) {
  Table* t = OpenIndex(SampleIndex(6, 0, 62));
  int32_t record = 0;
  std::string key;
  EXPECT_FALSE(LocateKey(*t, 1, &record, "K00001"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbKeyNotFound);
  // The failed lookup still leaves a valid, empty path, hence end of index here and not
  // kDbNoPosition.
  EXPECT_FALSE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbEndOfIndex);
}

TEST_F(KeySearchTest, DuplicatesComeInRecordOrder) {
  for (int fill : {2, 62}) {
    tablewriter::IndexSpec index;
    index.keyLength = 4;
    index.duplicates = true;
    index.fill = fill;
    // The entries are given out of order on purpose: the expected walk is by key, then by record
    // number, so SAME comes as 3, 7, 9.
    for (auto [key, rec] : {std::pair{"SAME", 7}, {"AAAA", 1}, {"SAME", 3}, {"ZZZZ", 2},
                            {"SAME", 9}, {"BBBB", 8}, {"MMMM", 5}}) {
      index.entries.push_back({key, rec});
    }
    Table* t = OpenIndex(index);
    int32_t record = 0;
    ASSERT_TRUE(LocateKey(*t, 1, &record, "SAME")) << fill;
    EXPECT_EQ(record, 3);
    EXPECT_EQ(Rest(*t), (std::vector<std::string>{"SAME=7", "SAME=9", "ZZZZ=2"})) << fill;
    // NNNN would stand between MMMM and SAME; arriving in front of SAME must not count as a hit.
    EXPECT_FALSE(LocateKey(*t, 1, &record, "NNNN"));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbKeyNotFound);
    CloseTableFiles(t);
  }
}

TEST_F(KeySearchTest, CorruptTreesEndInErrors) {
  tablewriter::WriteResult layout;
  Table* t = OpenIndex(SampleIndex(6, 100, 4), &layout);
  const int32_t root = layout.indexes[0].root;
  int32_t record = 0;
  std::string key;
  struct Case {
    const char* what;
    int32_t page;
    size_t offset;
    std::string bytes;
    int16_t code;
  } cases[] = {
      {"root's leftmost subtree is the root", root, 2, Le32(root), kDbCorruptFile},
      {"subtree past the end of the file", root, 2, Le32(5000), kDbShortRead},
      {"subtree beyond any 32-bit offset", root, 2, Le32(0x7FFFFFF0), kDbShortRead},
      {"negative subtree", root, 2, Le32(-3), kDbCorruptFile},
      {"root holds 200 entries", root, 0, std::string("\xC8\x00", 2), kDbCorruptFile},
  };
  for (const Case& c : cases) {
    std::string saved = FileBytes("T.IX").substr(c.page * Pk() + c.offset, c.bytes.size());
    Patch("T.IX", c.page * Pk() + c.offset, c.bytes);
    // Without this the lookup could use the cached root and never see the patched bytes.
    DiscardTablePages(*t);
    // A sorts before every key, so the search must follow the leftmost subtree, the one the cases
    // damage.
    EXPECT_FALSE(LocateKey(*t, 1, &record, "A")) << c.what;
    EXPECT_EQ(DbStatus().DbErrorCode, c.code) << c.what;
    EXPECT_FALSE(t->Files[1].Path.PathValid) << c.what;
    // Puts the old bytes back so that the next case starts from an intact tree.
    Patch("T.IX", c.page * Pk() + c.offset, saved);
    DiscardTablePages(*t);
  }
  // A cycle met while AdvanceKey descends to the leftmost leaf.
  ASSERT_FALSE(LocateKey(*t, 1, &record, "A"));
  Patch("T.IX", 1 * Pk() + 2, Le32(root));
  DiscardTablePages(*t);
  EXPECT_FALSE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCorruptFile);
  // The failed advance has dropped the position, so a second call doesn't resume from a half-built
  // path.
  EXPECT_FALSE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbNoPosition);
}

TEST_F(KeySearchTest, TreeDeeperThanTheSearchPathIsRefused) {
  tablewriter::WriteResult layout;
  Table* t = OpenIndex(SampleIndex(6, 7000, 2), &layout);
  ASSERT_GT(layout.indexes[0].levels, kSearchPathLevels);
  int32_t record = 0;
  std::string key;
  EXPECT_FALSE(LocateKey(*t, 1, &record, "A"));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCorruptFile);
  // Recreates the state AdvanceKey leaves at the end of an index, so that its own descent meets
  // the depth limit, not only LocateKey's.
  t->Files[1].Path = SearchPath{};
  t->Files[1].Path.PathValid = true;  // empty path: start from the root
  EXPECT_FALSE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbCorruptFile);
}

TEST_F(KeySearchTest, TruncatedIndexFile) {
  tablewriter::WriteResult layout;
  Table* t = OpenIndex(SampleIndex(6, 100, 4), &layout);
  // Leaves ten bytes of the root page, so the lookup's read of it comes back short.
  Truncate("T.IX", layout.indexes[0].root * Pk() + 10);
  int32_t record = 0;
  EXPECT_FALSE(LocateKey(*t, 1, &record, SampleKey(50)));
  EXPECT_EQ(DbStatus().DbErrorCode, kDbShortRead);
}

TEST_F(KeySearchTest, KeyLengthByteAboveKIsCut) {
  tablewriter::IndexSpec index;
  index.keyLength = 4;
  index.entries = {{"ABCD", 11}, {"WXYZ", 12}};
  tablewriter::WriteResult layout;
  Table* t = OpenIndex(index, &layout);
  int32_t pk = PageSizeForKey(4);
  // The first entry starts at 6, after the count and the leftmost subtree, and its length byte is
  // 8 further on. It now says 255 where K is 4, and the key must still come out as ABCD.
  Patch("T.IX", layout.indexes[0].root * pk + 6 + 8, "\xFF");  // entry 1's length byte
  int32_t record = 0;
  ASSERT_TRUE(LocateKey(*t, 1, &record, "ABCD"));
  EXPECT_EQ(record, 11);
  std::string key;
  ASSERT_FALSE(LocateKey(*t, 1, &record, "A"));  // not found; then the next
  ASSERT_TRUE(AdvanceKey(*t, 1, &record, &key));
  EXPECT_EQ(key, "ABCD");
}

TEST_F(KeySearchTest, LookUpCostsOnePageReadPerLevelAtMost) {
  platform::FaultyDos& dos = Faulty();
  tablewriter::WriteResult layout;
  Table* t = OpenIndex(SampleIndex(6, 2000, 10), &layout);
  const int levels = layout.indexes[0].levels;
  ASSERT_GE(levels, 3);
  for (int i : {1, 777, 1500, 2000}) {
    dos.ResetCounts();
    int32_t record = 0;
    ASSERT_TRUE(LocateKey(*t, 1, &record, SampleKey(i)));
    EXPECT_EQ(record, i);
    // Fewer reads than levels are fine, as upper pages may still be cached from the key before.
    EXPECT_LE(dos.Calls(DosOp::kRead), levels) << i;
    EXPECT_EQ(dos.Calls(DosOp::kRead), dos.Calls(DosOp::kSeek)) << i;
    dos.ResetCounts();
    ASSERT_TRUE(LocateKey(*t, 1, &record, SampleKey(i)));
    // The repeated lookup must find its whole path in the page cache.
    EXPECT_EQ(dos.Calls(DosOp::kAny), 0) << i;
  }
}

}  // namespace
}  // namespace db
