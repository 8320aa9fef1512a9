#include "db/shared_table.h"

#include "db/db_file.h"
#include "db/db_status.h"
#include "db/dialog_file.h"
#include "db/file_names.h"
#include "db/heap_block.h"
#include "db/journal_replay.h"
#include "db/lock_method.h"
#include "db/net_logon.h"
#include "platform/dos/bytes.h"

namespace db {

namespace {

// Tables are opened read/write, deny none: every node has them open.
constexpr uint8_t kSharedOpenMode = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr uint8_t kNewDialogByte = 0;

enum class Existence { kPresent, kAbsent, kFailed };

// Whether a file exists. Any DOS error of the test (access denied, say) is
// absence; only a critical error (DbFileExists leaves 10140) is a failure.
// Called while DbOk is true.
Existence FileExistence(const std::string& name) {
  if (DbFileExists(name)) return Existence::kPresent;
  return DbStatus().DbOk ? Existence::kAbsent : Existence::kFailed;
}

// Creates the dialog file with one byte in it; *created once it exists.
bool CreateDialogFile(DbFile& dialog, bool* created) {
  const uint8_t byte = kNewDialogByte;
  if (!DbCreate(dialog)) return false;
  *created = true;
  if (!DbWriteExact(dialog, &byte, 1)) {
    DbClose(dialog);
    return false;
  }
  return DbClose(dialog);
}

void UnlockLockByte(const DbFile& dialog) {
  UnlockRegion(dialog.Handle, kDialogLockByteOffset, kDialogLockByteLength);
}

// The dialog file was opened and its lock byte taken, but no table refers
// to it: release, close, fail with `code`.
bool FailBeforeTable(DbFile& dialog, int16_t code) {
  UnlockLockByte(dialog);
  DbClose(dialog);
  SetDbError(code);
  return false;
}

// The table is open and refers to the dialog file.
bool Abort(Table*& table, int16_t code) {
  UnlockLockByte(table->DialogFile);
  CloseTable(table);
  SetDbError(code);
  return false;
}

// RefreshAll false, HeldLocks empty; the slot sizes are set once the
// table's index count is known.
ShareState* NewShareState() { return HeapNew<ShareState>(); }

// Steps after the table is open. The lock byte is held on entry and
// released on every way out.
bool FinishOpen(Table*& table, bool existed) {
  DbFile& dialog = table->DialogFile;
  if (!existed) {
    // A new dialog file: the clean mark, and every other station's slot
    // marked fully changed.
    if (!PostChanges(*table, AllChanges())) return Abort(table, DbStatus().DbErrorCode);
    if (!MarkShareable(dialog) || !MarkShareable(table->DataFile) ||
        (table->IndexCount > 0 && !MarkShareable(table->IndexFile)))
      return Abort(table, kDbMarkShareableFailed);
    if (!UnlockRegion(dialog.Handle, kDialogLockByteOffset, kDialogLockByteLength))
      return Abort(table, kDbOpenUnlockFailed);
    return true;
  }

  uint8_t head[kDialogHeadBytes];
  const bool read = DbReadAt(dialog, kDialogLockByteOffset, kDialogHeadBytes, head);
  if (!read && DbStatus().DbErrorCode == kDbDosFailure) {
    bool unlocked = UnlockRegion(dialog.Handle, kDialogLockByteOffset, kDialogLockByteLength);
    return Abort(table, unlocked ? kDbOpenShareFailed : kDbOpenUnlockFailed);
  }
  if (read && platform::GetU16(head + kCleanMarkOffset) == kCleanMark) {
    if (!UnlockRegion(dialog.Handle, kDialogLockByteOffset, kDialogLockByteLength))
      return Abort(table, kDbOpenUnlockFailed);
    return true;
  }

  // An update was left unfinished: take the slot area too and replay it.
  ClearDbStatus();
  if (!LockRegion(dialog.Handle, kSlotAreaOffset, table->Share->SlotAreaLength)) {
    UnlockLockByte(dialog);
    return Abort(table, kDbOpenShareFailed);
  }
  if (!ReplayJournal(*table) || !PostChanges(*table, AllChanges())) {
    int16_t code = DbStatus().DbErrorCode;
    UnlockExclusive(*table);
    CloseTable(table);
    SetDbError(code);
    return false;
  }
  if (!UnlockExclusive(*table)) return Abort(table, DbStatus().DbErrorCode);
  return true;
}

bool OpenShared(Table*& table, const std::string& fileSpec, bool* createdDialog) {
  std::string dataName, indexName;
  SplitFileSpec(fileSpec, &dataName, &indexName);
  DbFile dialog;
  DbSetName(dialog, ForceExtension(dataName, kDialogExtension));

  const Existence dialogExists = FileExistence(DbFileName(dialog));
  if (dialogExists == Existence::kFailed) {
    SetDbError(kDbOpenShareFailed);
    return false;
  }
  const bool existed = dialogExists == Existence::kPresent;
  if (!existed) {
    if (!CreateDialogFile(dialog, createdDialog)) return false;
  }
  if (!DbOpen(dialog, kSharedOpenMode)) {
    SetDbError(kDbOpenShareFailed);
    return false;
  }
  if (!LockRegion(dialog.Handle, kDialogLockByteOffset, kDialogLockByteLength)) {
    DbClose(dialog);
    SetDbError(kDbOpenShareFailed);
    return false;
  }

  const Existence dataExists = FileExistence(ForceExtension(dataName, kDataExtension));
  if (dataExists != Existence::kPresent)
    return FailBeforeTable(dialog, dataExists == Existence::kFailed ? kDbOpenShareFailed
                                                                     : kDbFileNotFound);
  // Taken before the table's own blocks, so that a table never exists
  // without its ShareState.
  ShareState* share = NewShareState();
  if (!share) return FailBeforeTable(dialog, kDbNoMemoryShare);

  if (!OpenTableFiles(table, fileSpec, kSharedOpenMode)) {
    HeapDelete(share);
    int16_t code = DbStatus().DbErrorCode;
    return FailBeforeTable(dialog, code == kDbDosFailure ? kDbOpenShareFailed : code);
  }
  share->SlotSize = SlotSizeFor(table->IndexCount);
  share->SlotAreaLength = share->SlotSize * (MaxStations() + 1);
  table->DialogFile = dialog;
  table->Share = share;
  return FinishOpen(table, existed);
}

}  // namespace

bool OpenTable(Table*& table, const std::string& fileSpec) {
  ClearDbStatus();
  bool createdDialog = false;
  if (OpenShared(table, fileSpec, &createdDialog)) return true;
  if (createdDialog) {
    // The failure's code stands whatever the erase gives.
    DbStatusPair kept = DbStatus();
    std::string dataName, indexName;
    SplitFileSpec(fileSpec, &dataName, &indexName);
    DbFile dialog;
    DbSetName(dialog, ForceExtension(dataName, kDialogExtension));
    DbErase(dialog);
    DbStatus() = kept;
  }
  return false;
}

bool OpenTableJournaled(Table*& table, const std::string& fileSpec) {
  if (!OpenTable(table, fileSpec)) return false;
  table->JournalMode = true;
  return true;
}

bool CloseTable(Table*& table) {
  ClearDbStatus();
  if (!IsRegisteredTable(table)) {
    SetDbError(kDbTableNotOpen);
    return false;
  }
  ShareState* share = table->Share;
  ReleaseHeldLocks(*table);
  const bool closed = CloseTableFiles(table);
  if (share) {
    FreeHeldLocks(*share);
    HeapDelete(share);
  }
  return closed;
}

namespace {

// The dialog file lost its clean mark while this node had the table open:
// a writer died with its journal there, or the file was damaged. Take the
// table exclusively, replay the journal when there is one, write the mark
// and the slots, and take the read lock again with every change applied.
bool Reinitialise(Table& table) {
  ClearDbStatus();
  if (!LockExclusive(table)) {
    int16_t code = DbStatus().DbErrorCode;
    UnlockExclusive(table);
    SetDbError(code);
    return false;
  }
  // What cannot be read as a journal (10180) is damage: written over. A
  // journal that met a read or write failure stays for the next attempt.
  bool ok = ReplayJournal(table);
  if (!ok && DbStatus().DbErrorCode == kDbJournalFailed) {
    ClearDbStatus();
    ok = true;
  }
  if (!ok || !PostChanges(table, AllChanges())) {
    int16_t code = DbStatus().DbErrorCode;
    UnlockExclusive(table);
    SetDbError(code);
    return false;
  }
  if (!UnlockExclusive(table)) return false;
  if (!LockOwnSlot(table)) return false;
  if (!ApplyChanges(table, AllChanges())) {
    UnlockOwnSlot(table);
    return false;
  }
  return true;
}

}  // namespace

bool BeginSharedRead(Table& table) {
  ClearDbStatus();
  if (!LockOwnSlot(table)) return false;
  ChangeSet slot;
  bool marked = false;
  const bool read = ReadOwnSlot(table, &slot, &marked);
  if (!read || !marked) UnlockOwnSlot(table);
  if (DbStatus().DbErrorCode == kDbDosFailure) return false;
  if (marked && DbStatus().DbOk) {
    if (table.Share->RefreshAll) {
      slot = AllChanges();
      table.Share->RefreshAll = false;
    }
    if (!ApplyChanges(table, slot)) {
      UnlockOwnSlot(table);
      return false;
    }
    return true;
  }
  return Reinitialise(table);
}

}  // namespace db
