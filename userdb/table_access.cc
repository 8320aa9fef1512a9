/*
 * Opens a table, searches it by key and reads records, repeating each engine call while it meets a
 * lock conflict. Each of the three loops hands its own counter to RetryDecision, which accepts the
 * attempt or draws the count, pauses and asks for another. TableAccessInit comes first, then
 * TableAccessOpen; a successful search in TableAccessFind goes on into TableAccessRead. The
 * outcome lands in LastOk and LastError, copied from the engine's status or set by the layer
 * itself. The counters and the limit are shared by all tables.
 */
#include "userdb/table_access.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/db_status.h"
#include "db/shared_reads.h"
#include "db/shared_table.h"
#include "db/table.h"
#include "platform/dos/dos.h"
#include "toolkit/crt.h"
#include "toolkit/text.h"

namespace userdb {
namespace {

constexpr const char* kDataExtension = ".DAT";

RetryState g_retries;

bool DataFilePresent(const std::string& tableFileName) {
  uint16_t attributes = 0;
  if (platform::Dos().GetAttributes(tableFileName + kDataExtension, &attributes) != platform::kDosOk)
    return false;
  return (attributes & platform::kAttrDirectory) == 0;
}

// Clears the previous outcome. Without this an old code such as kAccessNotOpen would stand in
// TableAccessStatusOk and hide the engine's result.
void StartOperation(TableAccess& access) {
  access.LastOk = true;
  access.LastError = 0;
}

void Fail(TableAccess& access, int32_t code) {
  access.LastOk = false;
  access.LastError = code;
}

void CopyStatus(TableAccess& access) {
  access.LastOk = db::DbStatus().DbOk;
  access.LastError = db::DbStatus().DbErrorCode;
}

}  // namespace

RetryState& Retries() { return g_retries; }
void ResetRetriesForTest() { g_retries = RetryState{}; }

// True also means giving up, so callers look at DbStatus afterwards. The counter is 0 again on
// both ways out.
bool RetryDecision(uint8_t& counter) {
  if (db::DbStatus().DbOk || db::DbErrorClass() != db::kClassLockConflict) {
    counter = 0;
    return true;
  }
  ++counter;
  std::string text = std::string(kRetryText) + toolkit::NumText(counter);
  // Starting at 80 less the length keeps the last digit in column 79: 23 characters start at
  // column 57, 25 at column 55.
  toolkit::PutText(text, kRetryRow, kRetryEndColumn - static_cast<int>(text.size()),
                   toolkit::MonoMap(kRetryAttr));
  toolkit::Pause(kRetryPauseMs);
  // A byte counter: a limit above 255 would never be reached.
  if (counter >= g_retries.RetryLimit || counter == UINT8_MAX) {
    counter = 0;
    return true;
  }
  return false;
}

// Clears TableHandle without closing it, so a table that is open has to be closed first.
void TableAccessInit(TableAccess& access, const std::string& fileName, KeyBuilder buildKey,
                     uint8_t openMode) {
  access = TableAccess{};
  access.TableFileName = fileName.substr(0, kTableFileNameLength);
  access.BuildKey = buildKey;
  access.TableOpenMode = openMode;
}

bool TableAccessOpen(TableAccess& access) {
  StartOperation(access);
  if (access.TableIsOpen) return true;
  if (!DataFilePresent(access.TableFileName)) {
    Fail(access, kAccessNoDataFile);
    return false;
  }
  do {
    if (access.TableOpenMode == kJournaledOpenMode)
      db::OpenTableJournaled(access.TableHandle, access.TableFileName);
    else
      db::OpenTable(access.TableHandle, access.TableFileName);
  } while (!RetryDecision(g_retries.OpenRetries));
  if (!db::DbStatus().DbOk) {
    // Back to the closed state, keeping the outcome.
    TableAccessInit(access, access.TableFileName, access.BuildKey, access.TableOpenMode);
    // Has to follow TableAccessInit, which sets LastOk to true and LastError to 0.
    CopyStatus(access);
    return false;
  }
  access.TableIsOpen = true;
  return true;
}

void TableAccessFind(TableAccess& access, int keyNumber, uint8_t* record, size_t size) {
  StartOperation(access);
  if (!access.TableIsOpen) {
    Fail(access, kAccessNotOpen);
    return;
  }
  std::string key;
  // The key has to be built before the read, which puts the found record into the same storage. A
  // failed search leaves the search record there.
  if (access.BuildKey) access.BuildKey(key, record, keyNumber);
  if (key.size() > kMaxKeyText) key.resize(kMaxKeyText);
  int32_t reference = 0;
  do {
    db::LocateKeyShared(*access.TableHandle, keyNumber, reference, key);
  } while (!RetryDecision(g_retries.SearchRetries));
  if (!db::DbStatus().DbOk) {
    CopyStatus(access);
    return;
  }
  TableAccessRead(access, reference, record, size);
}

bool TableAccessRead(TableAccess& access, int32_t reference, uint8_t* record, size_t size) {
  StartOperation(access);
  if (!access.TableIsOpen) {
    Fail(access, kAccessNotOpen);
    return false;
  }
  // The engine reads a whole record of the data file's length (checked at
  // open to lie within 4 to 65520); read it apart and keep what fits.
  int32_t length = access.TableHandle->Files[0].SlotSize;
  std::vector<uint8_t> whole(static_cast<size_t>(std::max<int32_t>(length, 0)));
  do {
    db::ReadRecordShared(*access.TableHandle, reference, whole.data());
  } while (!RetryDecision(g_retries.ReadRetries));
  if (db::DbStatus().DbOk) {
    // With 258 bytes of storage, a 300-byte record gives its first 258, and a 200-byte one is
    // followed by 58 zeros. A failed read leaves the storage as it was.
    size_t kept = std::min(size, whole.size());
    std::memcpy(record, whole.data(), kept);
    std::memset(record + kept, 0, size - kept);
  }
  return TableAccessStatusOk(access);
}

bool TableAccessStatusOk(TableAccess& access) {
  // A failure of the layer's own (table not open, no data file) stands: the
  // engine's status says nothing about it.
  if (!access.LastOk && access.LastError >= kAccessNoDataFile) return false;
  CopyStatus(access);
  return access.LastOk;
}

}  // namespace userdb
