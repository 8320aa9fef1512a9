/*
 * Builds and parses journal records in memory; reading and writing the dialog file is left to the
 * caller. Encoders put the tag in front of the record, while decoders start after it, because the
 * reader needs the tag to choose the decoder. Decoders do not check lengths or values, so the
 * caller supplies enough bytes and validates the result.
 */
#include "db/journal.h"

#include "platform/dos/bytes.h"

namespace db {

using platform::GetI32;
using platform::GetU16;
using platform::PutI32;
using platform::PutU16;

namespace {
// Offsets within the rest of a page record (after the index number).
constexpr int32_t kRestEntriesOffset = kPageRecordEntriesOffset - kPageRecordIndexBytes;
}  // namespace

std::vector<uint8_t> EncodePageRecord(const JournalPageRecord& record, int keyLength) {
  // The tag and the copied length both come from this quotient, so they agree even if a partial
  // entry is left over. With K = 10, 38 bytes give 38 / 19 = 2.
  const int entries = static_cast<int>(record.Entries.size()) / (keyLength + kEntryOverhead);
  std::vector<uint8_t> out(kJournalTagBytes + PageRecordBytes(keyLength, entries), 0);
  uint8_t* p = out.data() + kJournalTagBytes;
  PutU16(out.data(), static_cast<uint16_t>(entries));
  PutU16(p + kPageRecordIndexOffset, record.IndexNumber);
  const int32_t entryBytes = entries * (keyLength + kEntryOverhead);
  std::copy(record.Entries.begin(), record.Entries.begin() + entryBytes,
            p + kPageRecordEntriesOffset);
  // The trailer moves with the entry count: for two entries of K = 10 the page number is at 4 + 38
  // = 42 and the left subtree at 46.
  PutI32(p + kPageRecordEntriesOffset + entryBytes, record.PageNumber);
  PutI32(p + kPageRecordEntriesOffset + entryBytes + kPageRecordPageBytes, record.LeftSubtree);
  return out;
}

std::vector<uint8_t> EncodeHeaderRecord(const JournalHeaderRecord& record) {
  std::vector<uint8_t> out(kJournalTagBytes + kHeaderRecordBytes, 0);
  PutU16(out.data(), kTagHeader);
  uint8_t* p = out.data() + kJournalTagBytes;
  PutU16(p + kHeaderRecordFileOffset, record.FileNumber);
  EncodeFileHeader(record.Header, p + kHeaderRecordFileHeaderOffset);
  PutI32(p + kHeaderRecordLinkOffset, record.Link);
  return out;
}

std::vector<uint8_t> EncodeEndTag() {
  std::vector<uint8_t> out(kJournalTagBytes);
  PutU16(out.data(), kTagEnd);
  return out;
}

uint8_t DecodePageRecordIndex(const uint8_t* in) {
  return static_cast<uint8_t>(GetU16(in) & 0xFF);
}

JournalPageRecord DecodePageRecordRest(uint8_t indexNumber, const uint8_t* rest, int keyLength,
                                       int entries) {
  JournalPageRecord record;
  record.IndexNumber = indexNumber;
  // `rest` begins after the index number, so the entries start at 4 - 2 = 2. Two entries of K = 10
  // need 2 + 38 + 8 = 48 bytes in `rest`.
  const int32_t entryBytes = entries * (keyLength + kEntryOverhead);
  record.Entries.assign(rest + kRestEntriesOffset, rest + kRestEntriesOffset + entryBytes);
  record.PageNumber = GetI32(rest + kRestEntriesOffset + entryBytes);
  record.LeftSubtree = GetI32(rest + kRestEntriesOffset + entryBytes + kPageRecordPageBytes);
  return record;
}

JournalHeaderRecord DecodeHeaderRecord(const uint8_t* in) {
  JournalHeaderRecord record;
  record.FileNumber = GetU16(in + kHeaderRecordFileOffset);
  record.Header = DecodeFileHeader(in + kHeaderRecordFileHeaderOffset);
  record.Link = GetI32(in + kHeaderRecordLinkOffset);
  return record;
}

}  // namespace db
