/*
 * Reads the fields of an index page and moves its entries between the packed disk form, whose
 * stride depends on the key length, and the fixed stride. The accessors compute positions from the
 * fixed stride alone, so a page from disk goes through ExpandPage before they are used and through
 * CompactPage before it is written back. They do not check entry numbers; callers stay within the
 * page's count.
 */
#include "db/index_page.h"

#include <cstring>

#include "platform/dos/bytes.h"

namespace db {

using platform::GetI16;
using platform::GetI32;

int KeyLengthForPageSize(int32_t pageSize) {
  // The range first: a size from a file is any 32-bit value.
  if (pageSize < PageSizeForKey(kMinKeyLength) || pageSize > PageSizeForKey(kMaxKeyLength))
    return 0;
  // For 1184 the body is 1178, 1178 / 62 = 19, and 19 - 9 gives K = 10.
  const int32_t body = pageSize - kPageEntriesOffset;
  if (body % kMaxPageEntries != 0) return 0;
  return static_cast<int>(body / kMaxPageEntries - kEntryOverhead);
}

int16_t PageEntryCount(const uint8_t* image) { return GetI16(image + kPageCountOffset); }

bool PageEntryCountValid(const uint8_t* image) {
  int16_t m = PageEntryCount(image);
  return m >= 0 && m <= kMaxPageEntries;
}

int32_t PageLeftSubtree(const uint8_t* image) { return GetI32(image + kPageLeftOffset); }

const uint8_t* EntryAt(const uint8_t* image, int i) {
  return image + kPageEntriesOffset + (i - 1) * kExpandedStride;
}
uint8_t* EntryAt(uint8_t* image, int i) {
  return image + kPageEntriesOffset + (i - 1) * kExpandedStride;
}

int32_t EntryRecord(const uint8_t* image, int i) {
  return GetI32(EntryAt(image, i) + kEntryRecordOffset);
}

int32_t EntrySubtree(const uint8_t* image, int i) {
  // Lets a caller reach all m + 1 children with one call.
  if (i == 0) return PageLeftSubtree(image);
  return GetI32(EntryAt(image, i) + kEntrySubtreeOffset);
}

std::string_view EntryKeyView(const uint8_t* image, int i, int keyLength) {
  const uint8_t* key = EntryAt(image, i) + kEntryKeyOffset;
  size_t n = key[0];
  // A longer count would carry the view past the entry.
  if (n > static_cast<size_t>(keyLength)) n = keyLength;
  return std::string_view(reinterpret_cast<const char*>(key + 1), n);
}

std::string EntryKey(const uint8_t* image, int i, int keyLength) {
  return std::string(EntryKeyView(image, i, keyLength));
}

namespace {

bool Movable(const uint8_t* image, int keyLength) {
  return PageEntryCountValid(image) && keyLength >= kMinKeyLength && keyLength <= kMaxKeyLength;
}

}  // namespace

bool ExpandPage(uint8_t* image, int keyLength) {
  if (!Movable(image, keyLength)) return false;
  int32_t stride = keyLength + kEntryOverhead;
  // Last entry first: with K = 10, entry 2 moves to offsets 45-63 while entry 3 still lies at
  // 44-62.
  for (int i = PageEntryCount(image); i >= 2; --i) {
    std::memmove(image + kPageEntriesOffset + (i - 1) * kExpandedStride,
                 image + kPageEntriesOffset + (i - 1) * stride, stride);
  }
  return true;
}

bool CompactPage(uint8_t* image, int keyLength) {
  if (!Movable(image, keyLength)) return false;
  int32_t stride = keyLength + kEntryOverhead;
  int m = PageEntryCount(image);
  // Entries move towards the front here, so ascending order keeps those still to be moved intact.
  for (int i = 2; i <= m; ++i) {
    std::memmove(image + kPageEntriesOffset + (i - 1) * stride,
                 image + kPageEntriesOffset + (i - 1) * kExpandedStride, stride);
  }
  return true;
}

}  // namespace db
