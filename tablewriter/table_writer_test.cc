/*
 * Checks the writers against bytes worked out by hand, then reads whole written tables back from a
 * temporary directory. Small images are compared byte for byte, while trees are walked from the
 * root in the header's terms, so the checks depend on order, depth and fill and not on which page
 * holds which key. The last test feeds WriteTable specs it must refuse.
 */
#include "tablewriter/table_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/dos/bytes.h"
#include "tablewriter/dialog_writer.h"

namespace tablewriter {
namespace {

// at() checks the last byte needed and throws when the data is too short; stepping back from it
// gives the first byte.
uint32_t Le32(const Bytes& b, size_t at) { return platform::GetU32(&b.at(at + 3) - 3); }
uint16_t Le16(const Bytes& b, size_t at) { return platform::GetU16(&b.at(at + 1) - 1); }

Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(PageBytesTest, GoldenPageAndHeader) {
  Bytes page = EncodePage(2, 0x0102, {{5, 6, "AB"}, {7, 0, "C"}});
  ASSERT_EQ(page.size(), 6u + 62 * 11);
  // 29 bytes are the 6-byte head, two entries of 2 + 9 bytes and one byte of the zero fill.
  Bytes start(page.begin(), page.begin() + 29);
  EXPECT_EQ(start, (Bytes{2, 0, 2, 1, 0, 0,                      // count, leftmost
                          5, 0, 0, 0, 6, 0, 0, 0, 2, 'A', 'B',    // entry 1
                          7, 0, 0, 0, 0, 0, 0, 0, 1, 'C', 0,      // entry 2
                          0}));
  // The -1 in extra shows as four 0xFF bytes at 22, after the flag at 20 and the unused zero at
  // 21.
  Bytes header = EncodeHeader({1, 2, 3, 0x0A0B, 5, 1, -1});
  EXPECT_EQ(header, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0x0B, 0x0A, 0, 0, 5, 0, 0, 0, 1, 0,
                           0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(DialogWriterTest, CleanAndJournalBytes) {
  // 0xD0, 0x07 is 2000, low byte first.
  EXPECT_EQ(CleanDialog({0, 0xFF, 0}), (Bytes{0, 0xD0, 0x07, 0, 0xFF, 0}));
  JournalPage page;
  page.k = 1;
  page.keyLength = 10;
  page.page = 4;
  page.leftSubtree = 9;
  page.entries = {{1, 0, "A"}, {2, 0, "B"}};
  Bytes j = JournalBuilder().Page(page).bytes();
  ASSERT_EQ(j.size(), 1u + 52);
  EXPECT_EQ(Le16(j, 1), 2);     // tag = entry count
  EXPECT_EQ(Le16(j, 3), 1);     // index number
  EXPECT_EQ(Le32(j, 7), 1u);    // entry 1's record
  // Lock byte 1, tag 2, index number 2 and unused 2 put the entries at 7; 7 + 38 = 45.
  EXPECT_EQ(Le32(j, 45), 4u);   // page number after 2 x 19 entry bytes
  EXPECT_EQ(Le32(j, 49), 9u);   // leftmost subtree
  JournalHeader h;
  h.k = 2;
  h.freeHead = 9;
  h.link = 5;
  Bytes r = JournalBuilder().HeaderRecord(h).End().bytes();
  ASSERT_EQ(r.size(), 1u + 2 + 34 + 2);
  EXPECT_EQ(Le16(r, 1), kHeaderTag);
  EXPECT_EQ(Le16(r, 5), 2);
  EXPECT_EQ(Le32(r, 7), 9u);
  // The record's fields start at 3 and its last one, the link, at 3 + 30 = 33; the end tag follows
  // at 37.
  EXPECT_EQ(Le32(r, 33), 5u);
  EXPECT_EQ(Le16(r, 37), kCleanMark);
}

class WriterTest : public ::testing::Test {
 protected:
  std::string dir_ = [] {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array.
    char t[] = "/tmp/tablewriter-XXXXXX";
    return std::string(mkdtemp(t));
  }();
  ~WriterTest() override { std::system(("rm -rf " + dir_).c_str()); }
};

// In-order walk of index section `s` of an index file, checking that every
// leaf lies at the same depth and no page holds more than `fill` entries.
void Walk(const Bytes& ix, int32_t rowSize, int32_t section, int k, int32_t page, int depth,
          int fill, std::vector<std::string>* keys, std::set<int>* leafDepths) {
  // 0 stands for no child, which ends the recursion below a leaf and makes an empty tree valid.
  if (page == 0) return;
  size_t at = static_cast<size_t>(page) * rowSize + section;
  int m = Le16(ix, at);
  // A failed ASSERT returns from this call alone; the outer calls go on and the test is still
  // marked failed.
  ASSERT_GE(m, 1);
  ASSERT_LE(m, fill);
  int32_t left = static_cast<int32_t>(Le32(ix, at + 2));
  // A page without a leftmost child is a leaf. In a balanced tree the set ends up with a single
  // depth.
  if (left == 0) leafDepths->insert(depth);
  Walk(ix, rowSize, section, k, left, depth + 1, fill, keys, leafDepths);
  for (int i = 0; i < m; ++i) {
    size_t e = at + 6 + i * (k + 9);
    // The byte at e + 8 is the key's real length, so the padding is left out; the record is
    // appended to tell equal keys apart.
    keys->push_back(std::string(ix.begin() + e + 9, ix.begin() + e + 9 + ix[e + 8]) + "/" +
                    std::to_string(Le32(ix, e)));
    Walk(ix, rowSize, section, k, static_cast<int32_t>(Le32(ix, e + 4)), depth + 1, fill, keys,
         leafDepths);
  }
}

TEST_F(WriterTest, BalancedTreesInKeyOrderWithFreeChains) {
  TableSpec spec;
  spec.recordLength = 30;
  spec.recordCount = 50;
  spec.freeSlots = {7, 3};
  spec.notClosedProperly = true;
  for (int fill : {2, 5}) {
    IndexSpec index;
    index.keyLength = 3;
    index.fill = fill;
    index.duplicates = fill == 5;
    index.freePages = {2, 9};
    // Added in descending record order with 17 different keys for 50 entries, so the writer has to
    // sort by key and then by record.
    for (int i = 50; i >= 1; --i) index.entries.push_back({std::to_string(i % 17), i});
    if (!index.duplicates) {
      // For the index without duplicates the keys become "1000" down to "951". Cut to 3 bytes,
      // "1000" turns into "100" and they all still differ.
      for (int i = 0; i < 50; ++i) index.entries[i].key = std::to_string(1000 - i);
    }
    spec.indexes.push_back(index);
  }
  WriteResult r = WriteTable(spec, dir_ + "/T.DAT", dir_ + "/T.IX");
  ASSERT_TRUE(r.ok) << r.error;
  Bytes data = ReadAll(dir_ + "/T.DAT");
  // 50 records and the header slot.
  ASSERT_EQ(data.size(), 51u * 30);
  EXPECT_EQ(Le32(data, 0), 7u);
  EXPECT_EQ(Le32(data, 4), 2u);
  EXPECT_EQ(Le32(data, 12), 30u);
  EXPECT_EQ(Le32(data, 16), 2u);
  EXPECT_EQ(data[20], 1);
  // Slot 7 links to 3 and slot 3 ends the chain; record 4 is in use and holds its own number by
  // default.
  EXPECT_EQ(Le32(data, 7 * 30), 3u);
  EXPECT_EQ(Le32(data, 3 * 30), 0u);
  EXPECT_EQ(Le32(data, 4 * 30), 4u);

  Bytes ix = ReadAll(dir_ + "/T.IX");
  ASSERT_EQ(r.rowSize, 2 * PageSize(3));
  for (int i = 0; i < 2; ++i) {
    const IndexLayout& l = r.indexes[i];
    EXPECT_EQ(Le32(ix, l.sectionOffset + 16), static_cast<uint32_t>(l.root));
    EXPECT_EQ(Le32(ix, l.sectionOffset + 0), 2u);
    // Free pages 2 and 9 are linked inside this index's own section, apart from the other index's
    // pages in the same rows.
    EXPECT_EQ(Le32(ix, 2 * r.rowSize + l.sectionOffset), 9u);
    EXPECT_EQ(Le32(ix, 9 * r.rowSize + l.sectionOffset), 0u);
    std::vector<std::string> keys;
    std::set<int> depths;
    Walk(ix, r.rowSize, l.sectionOffset, 3, l.root, 1, spec.indexes[i].fill, &keys, &depths);
    EXPECT_EQ(depths.size(), 1u);
    // The walk counts the root as depth 1, so the leaf depth equals the number of levels.
    EXPECT_EQ(*depths.begin(), l.levels);
    ASSERT_EQ(keys.size(), 50u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
      std::string ka = a.substr(0, a.find('/')), kb = b.substr(0, b.find('/'));
      if (ka != kb) return ka < kb;
      // Records are compared as numbers, since as text "10" would come before "9".
      return std::stoi(a.substr(a.find('/') + 1)) < std::stoi(b.substr(b.find('/') + 1));
    }));
  }
}

TEST_F(WriterTest, RefusesWhatTheFormatCannotHold) {
  TableSpec spec;
  spec.indexes.push_back({});
  spec.indexes[0].keyLength = 4;
  spec.indexes[0].entries = {{"SAME", 1}, {"SAME", 2}};
  EXPECT_FALSE(WriteTable(spec, dir_ + "/A.DAT", dir_ + "/A.IX").ok);  // equal keys
  // The same keys are accepted once duplicates are allowed, because their records differ.
  spec.indexes[0].duplicates = true;
  EXPECT_TRUE(WriteTable(spec, dir_ + "/A.DAT", dir_ + "/A.IX").ok);
  spec.indexes[0].fill = 1;
  EXPECT_FALSE(WriteTable(spec, dir_ + "/A.DAT", dir_ + "/A.IX").ok);
  // Fill is put back in range so that the key length of 31 is the one reason left to refuse.
  spec.indexes[0].fill = 62;
  spec.indexes[0].keyLength = 31;
  EXPECT_FALSE(WriteTable(spec, dir_ + "/A.DAT", dir_ + "/A.IX").ok);
  // Without indexes, only the record length of 20, too short for the 26-byte header, can cause the
  // refusal.
  spec.indexes.clear();
  spec.recordLength = 20;
  EXPECT_FALSE(WriteTable(spec, dir_ + "/A.DAT", dir_ + "/A.IX").ok);
}

}  // namespace
}  // namespace tablewriter
