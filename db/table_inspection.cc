/*
 * Looks at table files through read-only, deny-none handles and reports their state as plain
 * values. The head checks each open, read and close a file within one call of ReadFileBytes, so
 * they need no open table. DataRecordSlots and VerifyIndex work on a table that is already open,
 * normally by OpenTableForInspection, and VerifyIndex takes as its limit a record count such as
 * DataRecordSlots returns. Its walk depends on the engine's status code to tell a normal end from
 * a failure.
 */
#include "db/table_inspection.h"

#include "db/db_status.h"
#include "db/dialog_file.h"
#include "db/file_header.h"
#include "db/file_names.h"
#include "db/key_search.h"
#include "platform/dos/bytes.h"
#include "platform/dos/dos.h"

namespace db {
namespace {

constexpr uint8_t kReadOnlyDenyNone = platform::kAccessRead | platform::kShareDenyNone;

// Reads `count` bytes at `offset` of a file opened read only; the bytes
// read (fewer at its end), -1 when it cannot be opened or read. *size := the
// file's length.
int32_t ReadFileBytes(const std::string& name, int32_t offset, uint8_t* buffer, uint16_t count,
                      int32_t* size) {
  platform::DosServices& dos = platform::Dos();
  platform::DosHandle handle = -1;
  if (dos.Open(name, kReadOnlyDenyNone, &handle) != platform::kDosOk) return -1;
  uint32_t end = 0, at = 0;
  uint16_t got = 0;
  bool ok = dos.Seek(handle, 0, platform::kSeekEnd, &end) == platform::kDosOk &&
            dos.Seek(handle, offset, platform::kSeekSet, &at) == platform::kDosOk &&
            dos.Read(handle, buffer, count, &got) == platform::kDosOk;
  dos.Close(handle);
  // The length is stored even when a later seek or the read failed, but not when the open failed,
  // so a caller must set its own starting value.
  if (size != nullptr) *size = static_cast<int32_t>(end);
  return ok ? got : -1;
}

}  // namespace

DialogHead InspectDialogFile(const std::string& name, int32_t* size) {
  uint8_t head[kDialogHeadBytes] = {};
  *size = 0;
  int32_t got = ReadFileBytes(name, 0, head, sizeof head, size);
  if (got < 0) return DialogHead::kUnreadable;
  // The length is tested first, so a short file has no clean mark whatever its bytes hold.
  if (got < kDialogHeadBytes || platform::GetU16(head + kCleanMarkOffset) != kCleanMark)
    return DialogHead::kNoCleanMark;
  return DialogHead::kClean;
}

int DataFileCloseFlag(const std::string& dataName) {
  uint8_t bytes[kFileHeaderBytes];
  // Only a full header is decoded; after a short read the rest of the buffer would be
  // uninitialised.
  if (ReadFileBytes(dataName, 0, bytes, sizeof bytes, nullptr) !=
      static_cast<int32_t>(sizeof bytes))
    return -1;
  return DecodeFileHeader(bytes).Flag;
}

bool OpenTableForInspection(Table*& table, const std::string& fileSpec) {
  if (!OpenTableFiles(table, fileSpec, kReadOnlyDenyNone)) return false;
  table->JournalMode = true;
  DbSetName(table->DialogFile, ForceExtension(fileSpec, kDataExtension));
  DbOpen(table->DialogFile, kReadOnlyDenyNone);
  return true;
}

int32_t DataRecordSlots(Table& table) {
  uint32_t end = 0;
  if (platform::Dos().Seek(table.DataFile.Handle, 0, platform::kSeekEnd, &end) !=
      platform::kDosOk)
    return 0;
  int32_t length = table.Files[0].SlotSize;
  // Division drops a partial slot at the end. With 64-byte slots, a length of 1300 gives 20 slots,
  // and 19 once the header slot is taken off.
  int32_t slots = static_cast<int32_t>(end / static_cast<uint32_t>(length));
  return slots > 0 ? slots - 1 : 0;
}

IndexVerify VerifyIndex(Table& table, int k, int32_t records) {
  IndexVerify result;
  const FileControl& f = table.Files[k];
  std::string key;
  int32_t record = 0;
  // The empty key before record 0 lies before every entry.
  bool have = SearchIndex(table, k, &record, &key);
  // A search that finds nothing without an error is normal here: the walk then begins with
  // AdvanceKey.
  if (!have && DbStatus().DbErrorCode != kDbOk) {
    result.Outcome = IndexVerify::kSearchFailed;
    result.Code = DbStatus().DbErrorCode;
    return result;
  }
  std::string previousKey;
  int32_t previousRecord = 0;
  for (;;) {
    // `have` is true only on the first pass, when the search itself landed on an entry that must
    // be checked before moving on.
    if (!have && !AdvanceKey(table, k, &record, &key)) {
      const int16_t code = DbStatus().DbErrorCode;
      if (code != kDbEndOfIndex) {
        result.Outcome = IndexVerify::kAdvanceFailed;
        result.Code = code;
      }
      return result;
    }
    have = false;
    result.Record = record;
    // Keys must rise strictly, so a comparison of 0 also stops the walk. The first entry has
    // nothing to be compared with.
    if (result.Entries > 0 &&
        CompareKeys(previousKey, key, previousRecord, record, f.Duplicates) >= 0) {
      result.Outcome = IndexVerify::kOutOfOrder;
      return result;
    }
    if (record < 1 || record > records) {
      result.Outcome = IndexVerify::kRecordOutside;
      return result;
    }
    // Counted only after both checks: if the third entry fails, Entries stays 2 while Record
    // already names the third entry's record.
    ++result.Entries;
    previousKey = key;
    previousRecord = record;
  }
}

}  // namespace db
