/*
 * Keeps the stations that share a table in step, using byte-range locks and change slots in the
 * dialog file. A station locks its own slot to read, while an exclusive taker locks the lock byte
 * and then the whole slot area, so the two exclude each other. PostChanges leaves word of an
 * update in the other stations' slots; ReadOwnSlot fetches it and ApplyChanges drops what it made
 * stale. Locks taken here are also listed in the table's Share, so that ReleaseHeldLocks can give
 * back those still held.
 */
#include "db/dialog_file.h"

#include <algorithm>
#include <cstring>

#include "db/db_file.h"
#include "db/db_status.h"
#include "db/heap_block.h"
#include "db/lock_method.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "platform/dos/bytes.h"

namespace db {

bool ChangeBit(const ChangeSet& set, int bit) {
  // Bit 9, for example, is bit 1 of byte 1 (9 / 8 = 1, 9 % 8 = 1).
  return (set.Bytes[bit / 8] >> (bit % 8)) & 1;
}

void SetChangeBit(ChangeSet& set, int bit) {
  set.Bytes[bit / 8] = static_cast<uint8_t>(set.Bytes[bit / 8] | (1u << (bit % 8)));
}

ChangeSet AllChanges() {
  ChangeSet set;
  // This sets the summary bit too, without which ApplyChanges would ignore the others.
  std::memset(set.Bytes, 0xFF, sizeof set.Bytes);
  return set;
}

int32_t SlotOffset(const Table& table, int16_t station) {
  // With Z = 2, station 5 has its slot at 3 + 5 x 2 = 13.
  return kSlotAreaOffset + station * table.Share->SlotSize;
}

// HeldLocks ---------------------------------------------------------------

bool AddHeldLock(ShareState& share, const HeldLock& lock) {
  HeldLockBlock* block = share.HeldLocks;
  // Only the head block may have free places, so a full head means a new block in front of it.
  // When the heap refuses, the list is unchanged.
  if (!block || block->Count == kHeldLocksPerBlock) {
    HeldLockBlock* fresh = HeapNew<HeldLockBlock>();
    if (!fresh) return false;
    fresh->Next = block;
    share.HeldLocks = fresh;
    block = fresh;
  }
  block->Entries[block->Count++] = lock;
  return true;
}

void RemoveHeldLock(ShareState& share, const HeldLock& lock) {
  for (HeldLockBlock* block = share.HeldLocks; block; block = block->Next) {
    for (int i = 0; i < block->Count; ++i) {
      HeldLock& entry = block->Entries[i];
      if (entry.Handle != lock.Handle || entry.Offset != lock.Offset ||
          entry.Length != lock.Length)
        continue;
      // The newest entry moves into the freed place.
      HeldLockBlock* newest = share.HeldLocks;
      entry = newest->Entries[newest->Count - 1];
      // An emptied head is unlinked at once, so a block in the list holds at least one entry and
      // Count - 1 above stays a valid index.
      if (--newest->Count == 0) {
        share.HeldLocks = newest->Next;
        HeapDelete(newest);
      }
      return;
    }
  }
}

int HeldLockCount(const ShareState& share) {
  int count = 0;
  for (const HeldLockBlock* block = share.HeldLocks; block; block = block->Next)
    count += block->Count;
  return count;
}

void FreeHeldLocks(ShareState& share) {
  while (HeldLockBlock* block = share.HeldLocks) {
    share.HeldLocks = block->Next;
    HeapDelete(block);
  }
}

void ReleaseHeldLocks(Table& table) {
  if (!table.Share) return;
  // The stored handle is used, not the table's current one.
  for (HeldLockBlock* block = table.Share->HeldLocks; block; block = block->Next)
    for (int i = 0; i < block->Count; ++i) {
      const HeldLock& lock = block->Entries[i];
      UnlockRegion(lock.Handle, lock.Offset, lock.Length);
    }
  FreeHeldLocks(*table.Share);
}

// Locks -------------------------------------------------------------------

namespace {

// Locks a range of the dialog file and records it. When there is no room to
// record it the range is unlocked again and the lock fails with 10140.
enum class LockResult { kLocked, kBusy, kNoMemory };

LockResult LockAndRecord(Table& table, int32_t offset, int32_t length) {
  HeldLock lock{table.DialogFile.Handle, offset, length};
  // Any refusal by LockRegion counts as busy, whatever its cause.
  if (!LockRegion(lock.Handle, offset, length)) return LockResult::kBusy;
  if (!AddHeldLock(*table.Share, lock)) {
    UnlockRegion(lock.Handle, offset, length);
    return LockResult::kNoMemory;
  }
  return LockResult::kLocked;
}

bool UnlockAndForget(Table& table, int32_t offset, int32_t length) {
  HeldLock lock{table.DialogFile.Handle, offset, length};
  // A range that could not be unlocked stays listed, so ReleaseHeldLocks tries it again.
  if (!UnlockRegion(lock.Handle, offset, length)) return false;
  RemoveHeldLock(*table.Share, lock);
  return true;
}

}  // namespace

bool LockOwnSlot(Table& table) {
  if (!table.Share ||
      LockAndRecord(table, SlotOffset(table, StationNumber()), table.Share->SlotSize) !=
          LockResult::kLocked) {
    SetDbError(kDbDosFailure);
    return false;
  }
  return true;
}

bool UnlockOwnSlot(Table& table) {
  if (!table.Share) return false;
  return UnlockAndForget(table, SlotOffset(table, StationNumber()), table.Share->SlotSize);
}

bool LockExclusive(Table& table) {
  if (!table.Share) {
    SetDbError(kDbExclusiveLocked);
    return false;
  }
  LockResult byte = LockAndRecord(table, kDialogLockByteOffset, kDialogLockByteLength);
  if (byte != LockResult::kLocked) {
    SetDbError(byte == LockResult::kNoMemory ? kDbDosFailure : kDbExclusiveLocked);
    return false;
  }
  LockResult area = LockResult::kBusy;
  // Readers may still hold their slots, so a busy area is tried up to 20 times; lack of memory
  // ends the loop at once.
  for (int attempt = 0; attempt < kExclusiveAttempts && area == LockResult::kBusy; ++attempt)
    area = LockAndRecord(table, kSlotAreaOffset, table.Share->SlotAreaLength);
  if (area == LockResult::kLocked) return true;
  // The lock byte must not stay locked after a failure, or openers and other exclusive takers
  // would be kept out.
  UnlockAndForget(table, kDialogLockByteOffset, kDialogLockByteLength);
  SetDbError(area == LockResult::kNoMemory ? kDbDosFailure : kDbExclusiveLocked);
  return false;
}

bool UnlockExclusive(Table& table) {
  if (!table.Share) {
    SetDbError(kDbUnlockExclusiveFailed);
    return false;
  }
  bool area = UnlockAndForget(table, kSlotAreaOffset, table.Share->SlotAreaLength);
  // Kept apart from the area's result, because joining the two calls with && would skip this one
  // after a failure.
  bool byte = UnlockAndForget(table, kDialogLockByteOffset, kDialogLockByteLength);
  if (area && byte) return true;
  SetDbError(kDbUnlockExclusiveFailed);
  return false;
}

// Slots -------------------------------------------------------------------

bool ReadOwnSlot(Table& table, ChangeSet* slot, bool* marked) {
  *marked = false;
  *slot = ChangeSet();
  uint8_t head[kDialogHeadBytes];
  if (!DbReadAt(table.DialogFile, kDialogLockByteOffset, kDialogHeadBytes, head)) return false;
  *marked = platform::GetU16(head + kCleanMarkOffset) == kCleanMark;
  // Without the clean mark the slot bytes may be journal data, so they are not read. The result is
  // still true: callers must look at marked before using the slot.
  if (!*marked) return true;
  return DbReadAt(table.DialogFile, SlotOffset(table, StationNumber()), table.Share->SlotSize,
                  slot->Bytes);
}

bool ClearOwnSlot(Table& table) {
  const ChangeSet zero;
  return DbWriteAt(table.DialogFile, SlotOffset(table, StationNumber()), table.Share->SlotSize,
                   zero.Bytes);
}

bool PostChanges(Table& table, const ChangeSet& changes) {
  const int z = table.Share->SlotSize;
  // Whole slots only: with Z = 2 a chunk takes 250 slots (500 bytes), so 251 slots need a second
  // chunk of one slot at offset 503.
  const int perChunk = kPostChunkLimit / z;
  const int16_t own = StationNumber();
  bool all = true;
  // When the data file and every index have changed, the slots are overwritten without reading
  // their old contents first.
  for (int bit = 0; bit <= table.IndexCount; ++bit) all = all && ChangeBit(changes, bit);

  // The mark and the first chunk go out in one write at offset 1.
  uint8_t buffer[kCleanMarkBytes + kPostChunkLimit];
  uint8_t* chunk = buffer + kCleanMarkBytes;
  int32_t offset = kSlotAreaOffset;
  int remaining = MaxStations() + 1;
  int station = 0;
  bool first = true;
  while (remaining > 0) {
    const int slots = std::min(remaining, perChunk);
    const int32_t length = slots * z;
    if (!all && !DbReadAt(table.DialogFile, offset, length, chunk)) return false;
    for (int i = 0; i < slots; ++i, ++station) {
      uint8_t* slot = chunk + i * z;
      if (station == 0) {
        if (all) std::memset(slot, 0, z);
      } else if (station == own) {
        // This station made the changes itself and needs no word of them.
        std::memset(slot, 0, z);
      } else {
        // ORing keeps changes from earlier updates that the other station has not yet picked up.
        for (int b = 0; b < z; ++b)
          slot[b] = all ? changes.Bytes[b] : static_cast<uint8_t>(slot[b] | changes.Bytes[b]);
      }
    }
    bool written;
    if (first) {
      platform::PutU16(buffer, kCleanMark);
      written = DbWriteAt(table.DialogFile, kCleanMarkOffset, kCleanMarkBytes + length, buffer);
      first = false;
    } else {
      written = DbWriteAt(table.DialogFile, offset, length, chunk);
    }
    if (!written) return false;
    offset += length;
    remaining -= slots;
  }
  return true;
}

bool ApplyChanges(Table& table, const ChangeSet& slot) {
  if (!ChangeBit(slot, SummaryBit(table.IndexCount))) return true;
  // The slot is emptied before the headers are read again, so a failure below must be remembered
  // in RefreshAll; the bits on disk are gone by then.
  if (!ClearOwnSlot(table)) return false;
  DiscardTablePages(table);
  for (int k = 0; k <= table.IndexCount; ++k) {
    if (ChangeBit(slot, k) && !ReadFileHeader(table, k)) {
      table.Share->RefreshAll = true;
      return false;
    }
    // Done for unchanged files as well, since the pages of the whole table were dropped.
    table.Files[k].Path.PathValid = false;
  }
  return true;
}

}  // namespace db
