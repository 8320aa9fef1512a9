// Index pages: the layout on disk and the expanded fixed-stride image the
// page cache keeps.
//
// On disk (Pk = 6 + 62 x (K + 9) bytes, K = key length 1..30):
//   offset               width  field
//   0                    2      entry count m, 0..62 (16-bit signed)
//   2                    4      subtree of the keys below entry 1 (0 in a leaf)
//   6  + (i-1) x (K+9)   4      entry i: record number
//   10 + (i-1) x (K+9)   4      entry i: subtree of keys between i and i + 1
//   14 + (i-1) x (K+9)   1 + K  entry i: key length byte (0..K), K key bytes
//
// Expanded (2424 bytes): the same with every entry at a stride of 39 bytes
// (the size for K = 30): entry i at 6 + (i-1) x 39. Entry 1 is in the same
// place in both forms. Bytes after entry m are not significant.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace db {

constexpr int kMaxPageEntries = 62;
constexpr int kMinKeyLength = 1;
constexpr int kMaxKeyLength = 30;
constexpr int32_t kPageCountOffset = 0;
constexpr int32_t kPageLeftOffset = 2;
constexpr int32_t kPageEntriesOffset = 6;
constexpr int32_t kEntryRecordOffset = 0;
constexpr int32_t kEntrySubtreeOffset = 4;
constexpr int32_t kEntryKeyOffset = 8;
constexpr int32_t kEntryOverhead = 9;  // record, subtree, key length byte
constexpr int32_t kExpandedStride = 39;
constexpr int32_t kExpandedPageBytes = kPageEntriesOffset + kMaxPageEntries * kExpandedStride;

// 6 + 62 x (K + 9).
constexpr int32_t PageSizeForKey(int keyLength) {
  return kPageEntriesOffset + kMaxPageEntries * (keyLength + kEntryOverhead);
}
// K for a page size, or 0 when the size fits no key length of 1 to 30.
int KeyLengthForPageSize(int32_t pageSize);
// Bytes a page of m entries occupies on disk: 6 + m x (K + 9).
constexpr int32_t DiskPageBytes(int keyLength, int entries) {
  return kPageEntriesOffset + entries * (keyLength + kEntryOverhead);
}

// Fields of an expanded image (entries 1..m). An entry's key length byte
// above K is cut to K when the key is read.
int16_t PageEntryCount(const uint8_t* image);
bool PageEntryCountValid(const uint8_t* image);
int32_t PageLeftSubtree(const uint8_t* image);
int32_t EntryRecord(const uint8_t* image, int i);
// Subtree right of entry i; i = 0 gives the leftmost subtree.
int32_t EntrySubtree(const uint8_t* image, int i);
std::string EntryKey(const uint8_t* image, int i, int keyLength);
// The same key as a view into the image.
std::string_view EntryKeyView(const uint8_t* image, int i, int keyLength);
uint8_t* EntryAt(uint8_t* image, int i);
const uint8_t* EntryAt(const uint8_t* image, int i);

// Move entries between the disk form and the fixed stride, in place. The
// image must be kExpandedPageBytes long. False (nothing moved) when the
// entry count is outside 0..62 or K outside 1..30.
bool ExpandPage(uint8_t* image, int keyLength);
bool CompactPage(uint8_t* image, int keyLength);

}  // namespace db
