#include "db/journal_replay.h"

#include <cstring>
#include <limits>

#include "db/db_file.h"
#include "db/db_status.h"
#include "db/index_page.h"
#include "db/journal.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "platform/dos/bytes.h"

namespace db {

namespace {

constexpr int32_t kMaxRestBytes = PageRecordRestBytes(kMaxKeyLength, kMaxPageEntries);

// A table whose files this process owns: no Share, or single-user.
bool Owned(const Table& table) { return !table.Share || SingleUser(); }

bool Refuse() {
  SetDbError(kDbJournalFailed);
  return false;
}

// Reads of the journal, in order. A read that comes back short is the end
// of the journal: a writer that died while writing it leaves it cut where
// it stopped, between two records or inside one.
struct JournalReader {
  DbFile& dialog;
  bool ended = false;

  bool Read(void* buffer, int32_t count) {
    if (DbReadExact(dialog, buffer, static_cast<uint16_t>(count))) return true;
    ended = DbStatus().DbErrorCode == kDbShortRead;
    return false;
  }
};

// Every count and number of a page record checked against the open table:
// a page number that names a page of the index, subtrees that are page
// numbers, key length bytes within K.
bool PageRecordValid(const Table& table, const JournalPageRecord& record, int keyLength,
                     int entries) {
  if (record.PageNumber < 1 || PageOffset(table, record.IndexNumber, record.PageNumber) < 0)
    return false;
  if (record.LeftSubtree < 0) return false;
  const int stride = keyLength + kEntryOverhead;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* entry = record.Entries.data() + i * stride;
    if (platform::GetI32(entry + kEntrySubtreeOffset) < 0) return false;
    if (entry[kEntryKeyOffset] > keyLength) return false;
  }
  return true;
}

bool ReplayPage(Table& table, JournalReader& journal, int entries) {
  // The least recently used buffer, freed (written first when dirty); with
  // no page cache built, a buffer of our own.
  uint8_t ownImage[kExpandedPageBytes];
  PageBuffer own;
  own.Image = ownImage;
  PageBuffer* buffer = Ring().Head;
  if (buffer) {
    if (buffer->Dirty && !WritePage(buffer, true)) return false;
    buffer->Owner = nullptr;
  } else {
    buffer = &own;
  }

  uint8_t indexBytes[kPageRecordIndexBytes];
  if (!journal.Read(indexBytes, kPageRecordIndexBytes)) return false;
  const uint8_t k = DecodePageRecordIndex(indexBytes);
  if (k < 1 || k > table.IndexCount) return Refuse();
  const int keyLength = table.Files[k].KeyLength;
  const int32_t restBytes = PageRecordRestBytes(keyLength, entries);
  uint8_t rest[kMaxRestBytes];
  if (!journal.Read(rest, restBytes)) return false;
  const JournalPageRecord record = DecodePageRecordRest(k, rest, keyLength, entries);
  if (!PageRecordValid(table, record, keyLength, entries)) return Refuse();

  std::memset(buffer->Image, 0, kExpandedPageBytes);
  platform::PutI16(buffer->Image + kPageCountOffset, static_cast<int16_t>(entries));
  platform::PutI32(buffer->Image + kPageLeftOffset, record.LeftSubtree);
  std::memcpy(buffer->Image + kPageEntriesOffset, record.Entries.data(), record.Entries.size());
  ExpandPage(buffer->Image, keyLength);
  buffer->PageNumber = record.PageNumber;
  buffer->FileNumber = k;
  buffer->Owner = &table;
  buffer->Dirty = false;
  buffer->Journaled = false;
  const bool written = WritePage(buffer, true);
  buffer->Owner = nullptr;
  return written;
}

// A header record may change the free chain, the counts and the root, not
// the table's shape.
bool HeaderRecordValid(const Table& table, const JournalHeaderRecord& record) {
  const int k = record.FileNumber;
  const FileHeader& h = record.Header;
  if (k > table.IndexCount) return false;
  const FileControl& file = table.Files[k];
  if (h.SlotSize != file.SlotSize) return false;
  if (k == 0 && (h.Word16 & 0xFF) != static_cast<uint8_t>(table.IndexCount)) return false;
  if (k > 0 && h.Word16 < 0) return false;
  if (record.Link != kNoFreeLink) {
    // The link goes into the first bytes of slot FreeHead: never the header.
    if (h.FreeHead < 1) return false;
    if (k == 0 && static_cast<int64_t>(h.FreeHead) * file.SlotSize >
                      std::numeric_limits<int32_t>::max())
      return false;
    if (k > 0 && PageOffset(table, k, h.FreeHead) < 0) return false;
  }
  return true;
}

bool ReplayHeader(Table& table, JournalReader& journal) {
  uint8_t in[kHeaderRecordBytes];
  if (!journal.Read(in, kHeaderRecordBytes)) return false;
  const JournalHeaderRecord record = DecodeHeaderRecord(in);
  if (!HeaderRecordValid(table, record)) return Refuse();
  const int k = record.FileNumber;
  const FileHeader& h = record.Header;
  FileControl& file = table.Files[k];
  if (record.Link != kNoFreeLink) {
    file.FreeHead = record.Link;
    if (!PushFreeSlot(table, h.FreeHead, k)) return false;
  }
  file.FreeHead = h.FreeHead;
  file.FreeCount = h.FreeCount;
  file.SlotCount = h.SlotCount;
  file.SlotSize = h.SlotSize;
  if (k > 0) {
    file.Root = h.Word16;
    file.Duplicates = h.Flag != 0;
    file.Extra = h.Extra;
  }
  const bool written = WriteFileHeader(table, k, 0);
  file.HeaderModified = false;
  return written;
}

// After a complete journal, an owning table makes the replayed state
// durable.
bool CommitOwnedFiles(Table& table) {
  if (table.Files[0].HeaderModified || !table.JournalMode) {
    table.Files[0].HeaderModified = false;
    if (!WriteFileHeader(table, 0, 0)) return false;
  }
  if (!DbCommit(table.DataFile)) return false;
  return table.IndexCount == 0 || DbCommit(table.IndexFile);
}

bool CutJournal(Table& table) {
  const uint8_t none = 0;
  if (!DbWriteAt(table.DialogFile, kJournalStart, 0, &none)) return false;
  if (Owned(table)) return DbCommit(table.DialogFile) && DbSeekEnd(table.DialogFile);
  return true;
}

}  // namespace

bool ReplayJournal(Table& table) {
  ClearDbStatus();
  DiscardTablePages(table);
  if (!DbSeek(table.DialogFile, kJournalStart)) return Refuse();
  JournalReader journal{table.DialogFile};
  bool complete = false;  // the end tag was read
  while (!complete) {
    uint8_t tagBytes[kJournalTagBytes];
    if (!journal.Read(tagBytes, kJournalTagBytes)) break;
    const uint16_t tag = platform::GetU16(tagBytes);
    bool ok = true;
    if (tag >= kTagMinPage && tag <= kTagMaxPage) {
      ok = ReplayPage(table, journal, tag);
    } else if (tag == kTagHeader) {
      ok = ReplayHeader(table, journal);
    } else if (tag == kTagEnd) {
      complete = true;
    } else {
      ok = Refuse();
    }
    if (!ok) break;
  }
  if (!complete) {
    // A DOS failure, or a record refused: its code stands and the journal
    // stays for the next attempt.
    if (!journal.ended) return false;
    // The journal stops short: it is finished. The records read whole stay
    // applied; one cut off was not applied at all.
    ClearDbStatus();
    return CutJournal(table);
  }
  if (Owned(table) && !CommitOwnedFiles(table)) return Refuse();
  return CutJournal(table);
}

}  // namespace db
