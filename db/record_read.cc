#include "db/record_read.h"

#include "db/db_status.h"

namespace db {

namespace {

constexpr int32_t kLockedPrefixBytes = 4;  // the part another program may lock

// Offset of byte `skip` of record N, or -1 when it is not a 32-bit offset
// (a negative record number, or one far past any file's end).
int32_t RecordOffset(const Table& table, int32_t record, int32_t skip) {
  if (record < 0) return -1;
  int64_t offset = int64_t{record} * table.Files[0].SlotSize + skip;
  return offset > INT32_MAX ? -1 : static_cast<int32_t>(offset);
}

void Replace(int16_t from, int16_t to) {
  if (!DbStatus().DbOk && DbStatus().DbErrorCode == from) SetDbError(to);
}

}  // namespace

bool ReadRecord(Table& table, int32_t record, void* buffer) {
  ClearDbStatus();
  int32_t offset = RecordOffset(table, record, 0);
  if (offset < 0) {
    SetDbError(kDbShortRead);
    return false;
  }
  return DbReadAt(table.DataFile, offset, table.Files[0].SlotSize, buffer);
}

bool ReadRecordDirect(Table& table, int32_t record, void* buffer) {
  ReadRecord(table, record, buffer);
  Replace(kDbDosFailure, kDbReadDirectFailed);
  return DbStatus().DbOk;
}

bool ReadRecordPartial(Table& table, int32_t record, void* buffer) {
  if (ReadRecordDirect(table, record, buffer)) return true;
  if (DbStatus().DbErrorCode != kDbReadDirectFailed) return false;
  ClearDbStatus();
  int32_t offset = RecordOffset(table, record, kLockedPrefixBytes);
  if (offset < 0) {
    SetDbError(kDbShortRead);
    return false;
  }
  auto* rest = static_cast<uint8_t*>(buffer) + kLockedPrefixBytes;
  if (DbReadAt(table.DataFile, offset, table.Files[0].SlotSize - kLockedPrefixBytes, rest)) {
    SetDbError(kDbPartialRecord);
    return false;
  }
  Replace(kDbDosFailure, kDbReadPartialFailed);
  return false;
}

}  // namespace db
