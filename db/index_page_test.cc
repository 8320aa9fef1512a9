/*
 * Checks the page layout functions and the file header codec against bytes produced by the
 * tablewriter helpers, so that a layout mistake shared by encoder and decoder still shows. The
 * page tests copy a disk page into a buffer of the expanded size, because the conversion works in
 * place and needs that room.
 */
#include "db/index_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "db/file_header.h"
#include "tablewriter/page_bytes.h"

namespace db {
namespace {

using tablewriter::PageEntry;

// Key lengths run through 1 to K: for K = 17, entry 16 has 17 characters and entry 17 has one.
std::vector<PageEntry> FullPage(int keyLength) {
  std::vector<PageEntry> entries;
  for (int i = 1; i <= kMaxPageEntries; ++i) {
    std::string key(static_cast<size_t>(1 + i % keyLength), static_cast<char>('A' + i % 26));
    entries.push_back({1000 + i, 2000 + i, key});
  }
  return entries;
}

TEST(IndexPageTest, ExpandThenCompactGivesBackTheBytes) {
  for (int k : {1, 2, 17, 30}) {
    auto disk = tablewriter::EncodePage(k, 77, FullPage(k));
    ASSERT_EQ(static_cast<int32_t>(disk.size()), PageSizeForKey(k));
    // A filler other than zero, so bytes that were not moved cannot pass for empty fields.
    std::vector<uint8_t> image(kExpandedPageBytes, 0xEE);
    std::memcpy(image.data(), disk.data(), disk.size());
    ASSERT_TRUE(ExpandPage(image.data(), k));
    EXPECT_EQ(PageEntryCount(image.data()), 62);
    EXPECT_EQ(PageLeftSubtree(image.data()), 77);
    for (int i = 1; i <= kMaxPageEntries; ++i) {
      EXPECT_EQ(EntryRecord(image.data(), i), 1000 + i);
      EXPECT_EQ(EntrySubtree(image.data(), i), 2000 + i);
      EXPECT_EQ(EntryKey(image.data(), i, k), FullPage(k)[i - 1].key);
    }
    ASSERT_TRUE(CompactPage(image.data(), k));
    EXPECT_EQ(0, std::memcmp(image.data(), disk.data(), DiskPageBytes(k, 62))) << "K=" << k;
  }
}

TEST(IndexPageTest, BadCountOrKeyLengthMovesNothing) {
  std::vector<uint8_t> image(kExpandedPageBytes, 0);
  for (int16_t m : {int16_t{63}, int16_t{-1}, int16_t{32767}}) {
    // Low byte first: -1 becomes FF FF and 63 becomes 3F 00.
    image[0] = static_cast<uint8_t>(m);
    image[1] = static_cast<uint8_t>(static_cast<uint16_t>(m) >> 8);
    EXPECT_FALSE(PageEntryCountValid(image.data()));
    EXPECT_FALSE(ExpandPage(image.data(), 10));
    EXPECT_FALSE(CompactPage(image.data(), 10));
  }
  image[0] = 1;
  image[1] = 0;
  EXPECT_FALSE(ExpandPage(image.data(), 31));
  EXPECT_FALSE(ExpandPage(image.data(), 0));
}

TEST(IndexPageTest, KeyLengthByteAboveKIsCut) {
  auto disk = tablewriter::EncodePage(5, 0, {{1, 0, "ABCDE"}});
  // Offset 6 + 8 = 14 is the length byte of entry 1, which now claims 200 characters.
  disk[kPageEntriesOffset + kEntryKeyOffset] = 200;
  std::vector<uint8_t> image(kExpandedPageBytes, 0);
  std::memcpy(image.data(), disk.data(), disk.size());
  ASSERT_TRUE(ExpandPage(image.data(), 5));
  EXPECT_EQ(EntryKey(image.data(), 1, 5), "ABCDE");
}

TEST(IndexPageTest, PageSizesAndKeyLengths) {
  EXPECT_EQ(PageSizeForKey(1), 626);
  EXPECT_EQ(PageSizeForKey(30), 2424);
  EXPECT_EQ(kExpandedPageBytes, 2424);
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(KeyLengthForPageSize(PageSizeForKey(k)), k);
  // 564 and 2486 would be K = 0 and K = 31, 627 leaves a remainder of 1, and INT32_MIN would
  // overflow if 6 were subtracted before the range check.
  for (int32_t bad : {2425, 564, 2486, 0, -62, 6, 627, 2423, INT32_MIN, INT32_MIN + 6, INT32_MAX}) {
    EXPECT_EQ(KeyLengthForPageSize(bad), 0) << bad;
  }
}

TEST(FileHeaderTest, RoundTripMatchesTheWriterLayout) {
  // The last value has four different bytes, so a wrong byte order is noticed.
  tablewriter::Header w{9, 3, 120, 258, 2, 1, 0x01020304};
  auto bytes = tablewriter::EncodeHeader(w);
  FileHeader h = DecodeFileHeader(bytes.data());
  EXPECT_EQ(h.FreeHead, 9);
  EXPECT_EQ(h.FreeCount, 3);
  EXPECT_EQ(h.SlotCount, 120);
  EXPECT_EQ(h.SlotSize, 258);
  EXPECT_EQ(h.Word16, 2);
  EXPECT_EQ(h.Flag, 1);
  EXPECT_EQ(h.Extra, 0x01020304);
  uint8_t out[kFileHeaderBytes];
  EncodeFileHeader(h, out);
  EXPECT_EQ(0, std::memcmp(out, bytes.data(), kFileHeaderBytes));
  h.Word16 = 0x7F05;  // only the low byte is the index count
  EXPECT_EQ(HeaderIndexCount(h), 5);
}

}  // namespace
}  // namespace db
