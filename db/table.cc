/*
 * Opens and closes a table's data and index files and moves their headers between disk and the
 * table's control blocks. An open reads the data header first, because its index count sizes the
 * control array, then each index header in turn, and enters the table in the engine's list only
 * once everything else has succeeded. Closing takes the table off that list, flushes or discards
 * its pages, closes the files and frees the memory. The control blocks hold the free chains, roots
 * and sizes in between, so the header and free-slot routines need a table whose blocks are already
 * filled.
 */
#include "db/table.h"

#include <type_traits>

#include "db/db_status.h"
#include "db/engine_globals.h"
#include "db/file_header.h"
#include "db/file_names.h"
#include "db/heap_block.h"
#include "db/page_cache.h"
#include "platform/dos/bytes.h"

namespace db {

// Freeing a Table or its control blocks releases nothing they refer to, so open files must be
// closed explicitly before FreeTable.
static_assert(std::is_trivially_destructible_v<Table>);
static_assert(std::is_trivially_destructible_v<FileControl>);

namespace {

constexpr uint8_t kClosedProperly = 0;
constexpr uint8_t kNotClosedProperly = 1;
constexpr int32_t kFreeLinkBytes = 4;

bool RecordLengthValid(int32_t length) {
  return length >= kMinRecordLength && length <= kMaxRecordLength;
}

// Appends at the tail to keep the order of opening. Walking the address of each link lets an empty
// list take the same path as a filled one. Duplicates are not looked for.
bool Register(Table* table) {
  RegistryEntry* entry = HeapNew<RegistryEntry>();
  if (!entry) return false;
  entry->table = table;
  RegistryEntry** tail = &Engine().OpenTables;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  return true;
}

// Frees the list entry but not the table, and does nothing when the table is not listed.
void Unregister(const Table* table) {
  for (RegistryEntry** p = &Engine().OpenTables; *p; p = &(*p)->next) {
    if ((*p)->table == table) {
      RegistryEntry* entry = *p;
      *p = entry->next;
      HeapDelete(entry);
      return;
    }
  }
}

void FreeTable(Table* table) {
  // The count must match the one allocated, which is why ReadIndexHeaders sets IndexCount right
  // after taking the array.
  if (table->Files) HeapDelete(table->Files, table->IndexCount + 1);
  HeapDelete(table);
}

// Undo a failed open: close what was opened and free what was taken,
// keeping the failure's code.
void AbandonOpen(Table* table) {
  DbStatusPair saved = DbStatus();
  // The failure may have come before the index file was opened, or the table may have no index at
  // all.
  if (DbFileIsOpen(table->IndexFile)) DbClose(table->IndexFile);
  if (DbFileIsOpen(table->DataFile)) DbClose(table->DataFile);
  FreeTable(table);
  DbStatus() = saved;
}

// For an index, SectionOffset must already be set, since its header sits at that offset in row 0.
bool ReadHeaderBytes(Table& table, int k, FileHeader* header) {
  uint8_t bytes[kFileHeaderBytes];
  bool ok = k == 0 ? DbReadAt(table.DataFile, 0, kFileHeaderBytes, bytes)
                   : DbReadAt(table.IndexFile, table.Files[k].SectionOffset, kFileHeaderBytes,
                              bytes);
  if (ok) *header = DecodeFileHeader(bytes);
  return ok;
}

void CopyCommonFields(const FileHeader& h, FileControl& f) {
  f.FreeHead = h.FreeHead;
  f.FreeCount = h.FreeCount;
  f.SlotCount = h.SlotCount;
  f.SlotSize = h.SlotSize;
}

void CopyIndexFields(const FileHeader& h, FileControl& f) {
  CopyCommonFields(h, f);
  // The same header word holds the root page in an index header and the index count in the data
  // header.
  f.Root = h.Word16;
  f.Duplicates = h.Flag != 0;
  f.Extra = h.Extra;
}

bool Failed(int16_t code) {
  SetDbError(code);
  return false;
}

// The data file's header, with a usable index count and record length.
bool ReadDataHeader(Table& table, FileHeader* data) {
  if (!ReadHeaderBytes(table, 0, data)) return false;
  const int8_t n = HeaderIndexCount(*data);
  if (n < 0 || n > kMaxIndexes) return Failed(kDbBadIndexCount);
  if (!RecordLengthValid(data->SlotSize)) return Failed(kDbBadRecordLength);
  return true;
}

// The control blocks, the index file and each index's header: the rows'
// layout (section offsets, row size) and each index's key length.
bool ReadIndexHeaders(Table& table, const FileHeader& data, const std::string& indexName,
                      uint8_t mode) {
  const int8_t n = HeaderIndexCount(data);
  table.Files = HeapNew<FileControl>(n + 1);
  if (!table.Files) return Failed(kDbNoMemoryControl);
  table.IndexCount = n;
  if (n > 0) {
    DbSetName(table.IndexFile, ForceExtension(indexName, kIndexExtension));
    // Any failure to open the index file is reported as a damaged table, replacing the code DbOpen
    // left.
    if (!DbOpen(table.IndexFile, mode)) return Failed(kDbTableDamaged);
  }
  CopyCommonFields(data, table.Files[0]);
  table.RowSize = 0;
  for (int k = 1; k <= n; ++k) {
    FileControl& f = table.Files[k];
    // RowSize is still the sum of the earlier page sizes here. With page sizes 1000 and 600, index
    // 1 starts at 0, index 2 at 1000, and the row ends up 1600 bytes. This must come before the
    // header read, which uses the offset.
    f.SectionOffset = table.RowSize;
    FileHeader index;
    if (!ReadHeaderBytes(table, k, &index)) return false;
    const int keyLength = KeyLengthForPageSize(index.SlotSize);
    if (keyLength == 0) return Failed(kDbBadPageSize);
    CopyIndexFields(index, f);
    f.KeyLength = static_cast<uint8_t>(keyLength);
    table.RowSize += f.SlotSize;
  }
  return true;
}

bool CheckClosedProperly(const FileHeader& data) {
  return data.Flag == kClosedProperly || Failed(kDbTableDamaged);
}

bool RegisterOpened(Table* table) { return Register(table) || Failed(kDbNoMemoryTable); }

}  // namespace

bool IsRegisteredTable(const Table* table) {
  if (!table) return false;
  for (RegistryEntry* e = Engine().OpenTables; e; e = e->next) {
    if (e->table == table) return true;
  }
  return false;
}

RegistryEntry* FirstRegistryEntry() { return Engine().OpenTables; }

int32_t PageOffset(const Table& table, int k, int32_t page) {
  if (page < 0) return -1;
  // Computed in 64 bits so that a large page number cannot wrap. With rows of 1600 bytes and a
  // section at 1000, page 3 lies at 5800, while page 2000000 passes the 32-bit limit and gives -1.
  int64_t offset = int64_t{page} * table.RowSize + table.Files[k].SectionOffset;
  return offset > INT32_MAX ? -1 : static_cast<int32_t>(offset);
}

bool OpenTableFiles(Table*& reference, const std::string& fileSpec, uint8_t mode) {
  ClearDbStatus();
  // The check compares addresses without reading through the pointer.
  if (IsRegisteredTable(reference)) {
    SetDbError(kDbAlreadyOpen);
    return false;
  }
  std::string dataName, indexName;
  SplitFileSpec(fileSpec, &dataName, &indexName);

  Table* table = HeapNew<Table>();
  if (!table) {
    SetDbError(kDbNoMemoryTable);
    return false;
  }
  DbSetName(table->DataFile, ForceExtension(dataName, kDataExtension));
  if (!DbOpen(table->DataFile, mode)) {
    FreeTable(table);
    return false;
  }
  FileHeader data;
  // Each step relies on the one before it. Registration comes last, so a failed open never has an
  // entry to remove.
  if (!ReadDataHeader(*table, &data) || !ReadIndexHeaders(*table, data, indexName, mode) ||
      !CheckClosedProperly(data) || !RegisterOpened(table)) {
    AbandonOpen(table);
    return false;
  }
  reference = table;
  return true;
}

bool CloseTableFiles(Table*& reference) {
  ClearDbStatus();
  if (!IsRegisteredTable(reference)) {
    SetDbError(kDbTableNotOpen);
    return false;
  }
  Table& table = *reference;
  Unregister(&table);
  // Only an owner writes pages and the data header back; otherwise the cached pages are dropped
  // unwritten.
  bool owner = (table.Share == nullptr || Engine().Net.SingleUser) && !table.JournalMode;
  bool ok = true;
  if (owner) {
    ok = FlushTable(table, true);
    // No buffer may keep pointing at a table about to be freed.
    if (!ok) DiscardTablePages(table);
  } else {
    DiscardTablePages(table);
  }
  // DbClose stands before ok so that the file is closed even after an earlier failure.
  if (table.IndexCount > 0) ok = DbClose(table.IndexFile) && ok;
  // Written after the flush and the index close so that the flag records their outcome. If either
  // failed, the flag makes the next OpenTableFiles refuse the table as damaged.
  if (owner) ok = WriteFileHeader(table, 0, ok ? kClosedProperly : kNotClosedProperly) && ok;
  ok = DbClose(table.DataFile) && ok;
  if (table.JournalMode || table.Share) ok = DbClose(table.DialogFile) && ok;
  FreeTable(&table);
  reference = nullptr;
  if (!ok) SetDbError(kDbCloseFailed);
  return ok;
}

bool ReadFileHeader(Table& table, int k, uint8_t* closeFlag) {
  if (k < 0 || k > table.IndexCount) {
    SetDbError(kDbBadIndexCount);
    return false;
  }
  FileHeader h;
  if (!ReadHeaderBytes(table, k, &h)) return false;
  FileControl& f = table.Files[k];
  if (k == 0) {
    if (HeaderIndexCount(h) != table.IndexCount) {
      SetDbError(kDbBadIndexCount);
      return false;
    }
    if (!RecordLengthValid(h.SlotSize)) {
      SetDbError(kDbBadRecordLength);
      return false;
    }
    CopyCommonFields(h, f);
    if (closeFlag) *closeFlag = h.Flag;
    return true;
  }
  // A different page size would shift the row size and the sections of later indexes, making
  // computed page offsets wrong.
  if (h.SlotSize != f.SlotSize) {
    SetDbError(kDbBadPageSize);
    return false;
  }
  CopyIndexFields(h, f);
  return true;
}

bool WriteFileHeader(Table& table, int k, uint8_t flag) {
  if (k < 0 || k > table.IndexCount) {
    SetDbError(kDbBadIndexCount);
    return false;
  }
  const FileControl& f = table.Files[k];
  FileHeader h;
  h.FreeHead = f.FreeHead;
  h.FreeCount = f.FreeCount;
  h.SlotCount = f.SlotCount;
  h.SlotSize = f.SlotSize;
  uint8_t bytes[kFileHeaderBytes];
  if (k == 0) {
    h.Word16 = table.IndexCount;
    h.Flag = flag;
    EncodeFileHeader(h, bytes);
    return DbWriteAt(table.DataFile, 0, kFileHeaderBytes, bytes);
  }
  h.Word16 = f.Root;
  h.Flag = f.Duplicates ? 1 : 0;
  h.Extra = f.Extra;
  EncodeFileHeader(h, bytes);
  return DbWriteAt(table.IndexFile, f.SectionOffset, kFileHeaderBytes, bytes);
}

// With the head at 7, pushing slot 12 writes 7 into the first four bytes of slot 12 and makes 12
// the head. Only the link reaches the disk here; the new head and count stay in memory, with
// HeaderModified set.
bool PushFreeSlot(Table& table, int32_t slot, int k) {
  if (k < 0 || k > table.IndexCount) {
    SetDbError(kDbBadIndexCount);
    return false;
  }
  FileControl& f = table.Files[k];
  f.HeaderModified = true;
  // Slot 0 is the header: a free chain never holds it.
  int64_t offset = k == 0 ? int64_t{slot} * f.SlotSize : PageOffset(table, k, slot);
  if (slot < 1 || offset < 0 || offset > INT32_MAX) {
    SetDbError(kDbCorruptFile);
    return false;
  }
  uint8_t link[kFreeLinkBytes];
  platform::PutI32(link, f.FreeHead);
  DbFile& file = k == 0 ? table.DataFile : table.IndexFile;
  // The link is written before the head moves, so a failed write leaves the chain in memory as it
  // was.
  if (!DbWriteAt(file, static_cast<int32_t>(offset), kFreeLinkBytes, link)) return false;
  f.FreeHead = slot;
  f.FreeCount += 1;
  return true;
}

}  // namespace db
