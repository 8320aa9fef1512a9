/*
 * Puts a record read and a key look-up between BeginSharedRead and UnlockOwnSlot, so that each
 * works on data with the other nodes' posted changes applied.
 */
#include "db/shared_reads.h"

#include "db/db_status.h"
#include "db/dialog_file.h"
#include "db/key_search.h"
#include "db/record_read.h"
#include "db/shared_table.h"

namespace db {

namespace {

// Other codes stand: a missing key stays kDbKeyNotFound, so the caller does not retry it as a lock
// conflict.
void ReplaceDosFailure(int16_t code) {
  if (!DbStatus().DbOk && DbStatus().DbErrorCode == kDbDosFailure) SetDbError(code);
}

// Releases the read lock whatever the read gave; a failed release is the
// result.
bool EndSharedRead(Table& table) {
  if (!UnlockOwnSlot(table)) SetDbError(kDbReadUnlockFailed);
  return DbStatus().DbOk;
}

}  // namespace

bool ReadRecordShared(Table& table, int32_t record, void* buffer) {
  ClearDbStatus();
  if (!BeginSharedRead(table)) {
    ReplaceDosFailure(kDbReadSharedFailed);
    return false;
  }
  // The result is not tested here, because the status carries it to EndSharedRead.
  ReadRecord(table, record, buffer);
  ReplaceDosFailure(kDbReadSharedFailed);
  return EndSharedRead(table);
}

bool LocateKeyShared(Table& table, int k, int32_t& record, const std::string& key) {
  const std::string copy = key.substr(0, kMaxKeyBytes);
  ClearDbStatus();
  if (!BeginSharedRead(table)) {
    ReplaceDosFailure(kDbLocateSharedFailed);
    return false;
  }
  LocateKey(table, k, &record, copy);
  ReplaceDosFailure(kDbLocateSharedFailed);
  return EndSharedRead(table);
}

}  // namespace db
