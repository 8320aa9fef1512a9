// The recovery journal an unfinished update leaves in a dialog file, from
// offset 1 on: a sequence of records, each starting with a 16-bit tag.
//
//   tag 1-62   page record, the tag is the page's entry count m
//   tag 1000   header record
//   tag 2000   end of the journal (also the clean mark of an empty one)
//
// Page record, after its tag (K = the key length of index k):
//   offset            width        field
//   0                 2            index number k (low byte used)
//   2                 2            not used
//   4                 m x (K + 9)  the entries in disk form (index_page.h)
//   4 + m x (K + 9)   4            page number
//   8 + m x (K + 9)   4            leftmost subtree page
//
// Header record, after its tag, 34 bytes:
//   offset  width  field
//   0       2      not used
//   2       2      file number k (0 = data file, 1-n = index)
//   4       26     the file's header as it stands on disk (file_header.h)
//   30      4      free-chain link to write into the slot at offset 4, or -2
//
// All numbers little-endian.
#pragma once
#include <cstdint>
#include <vector>

#include "db/file_header.h"
#include "db/index_page.h"

namespace db {

constexpr int32_t kJournalStart = 1;
constexpr int32_t kJournalTagBytes = 2;
constexpr uint16_t kTagMinPage = 1;
constexpr uint16_t kTagMaxPage = 62;
constexpr uint16_t kTagHeader = 1000;
constexpr uint16_t kTagEnd = 2000;

// Page record.
constexpr int32_t kPageRecordIndexOffset = 0;
constexpr int32_t kPageRecordIndexBytes = 2;
constexpr int32_t kPageRecordEntriesOffset = 4;
constexpr int32_t kPageRecordPageBytes = 4;     // page number, then leftmost subtree
constexpr int32_t kPageRecordTrailerBytes = 2 * kPageRecordPageBytes;
// The bytes after the index number: unused word, entries, page, leftmost.
constexpr int32_t PageRecordRestBytes(int keyLength, int entries) {
  return (kPageRecordEntriesOffset - kPageRecordIndexBytes) +
         entries * (keyLength + kEntryOverhead) + kPageRecordTrailerBytes;
}
constexpr int32_t PageRecordBytes(int keyLength, int entries) {  // after the tag
  return kPageRecordIndexBytes + PageRecordRestBytes(keyLength, entries);
}

struct JournalPageRecord {
  uint8_t IndexNumber = 0;
  int32_t PageNumber = 0;
  int32_t LeftSubtree = 0;
  std::vector<uint8_t> Entries;  // m x (K + 9) bytes, disk form
};

// Header record.
constexpr int32_t kHeaderRecordBytes = 34;
constexpr int32_t kHeaderRecordFileOffset = 2;
constexpr int32_t kHeaderRecordFileHeaderOffset = 4;
constexpr int32_t kHeaderRecordLinkOffset = kHeaderRecordFileHeaderOffset + kFileHeaderBytes;
static_assert(kHeaderRecordLinkOffset + 4 == kHeaderRecordBytes);
constexpr int32_t kNoFreeLink = -2;

struct JournalHeaderRecord {
  uint16_t FileNumber = 0;
  FileHeader Header;
  int32_t Link = kNoFreeLink;
};

// Tag and record, as a writer puts them in the journal. The tag of a page
// record is its entry count: Entries.size() / (K + 9).
std::vector<uint8_t> EncodePageRecord(const JournalPageRecord& record, int keyLength);
std::vector<uint8_t> EncodeHeaderRecord(const JournalHeaderRecord& record);
std::vector<uint8_t> EncodeEndTag();

// Decoding, after the tag. A page record is read in two steps: the index
// number (to learn K), then the rest (PageRecordRestBytes).
uint8_t DecodePageRecordIndex(const uint8_t* in);
JournalPageRecord DecodePageRecordRest(uint8_t indexNumber, const uint8_t* rest, int keyLength,
                                       int entries);
JournalHeaderRecord DecodeHeaderRecord(const uint8_t* in);

}  // namespace db
