// The dialog file of a shared table (extension "DIA", named after the data
// file). Z = (n + 1) div 8 + 1 bytes per slot, M = MaxStations:
//
//   offset      width  field
//   0           1      lock byte: locked by an opener or an exclusive taker;
//                      its content is never read
//   1           2      clean mark 2000: no update unfinished, slots valid
//   3 + s x Z   Z      slot of station s, s = 0 to M (slot 0: no station)
//
// While an update is unfinished the bytes from offset 1 on hold its journal
// (journal.h); the clean mark is also the end tag of an empty journal.
//
// Lock ranges:
//   0, 1                    opening, or taking the table exclusively
//   3 + s x Z, Z            station s reading
//   3, Z x (M + 1)          write lock: conflicts with every reader
//
// A slot is a ChangeSet: bit b in byte b div 8 at bit b mod 8; bit 0 the data
// file, bit k index k, bit n + 1 the summary bit (the others count only when
// it is set).
#pragma once
#include <cstdint>

#include "db/shared_table.h"
#include "db/table.h"

namespace db {

constexpr int32_t kDialogLockByteOffset = 0;
constexpr int32_t kDialogLockByteLength = 1;
constexpr int32_t kCleanMarkOffset = 1;
constexpr int32_t kCleanMarkBytes = 2;
constexpr uint16_t kCleanMark = 2000;
constexpr int32_t kSlotAreaOffset = 3;
constexpr int32_t kDialogHeadBytes = 3;  // lock byte and clean mark
constexpr int32_t kPostChunkLimit = 501; // bytes of slots per PostChanges chunk
constexpr int kExclusiveAttempts = 20;
constexpr int kMaxSlotSize = (kMaxIndexes + 1) / 8 + 1;

// A slot's worth of change bits.
struct ChangeSet {
  uint8_t Bytes[kMaxSlotSize] = {};
};

// Z for a table of n indexes.
constexpr int16_t SlotSizeFor(int indexCount) {
  return static_cast<int16_t>((indexCount + 1) / 8 + 1);
}
constexpr int SummaryBit(int indexCount) { return indexCount + 1; }
bool ChangeBit(const ChangeSet& set, int bit);
void SetChangeBit(ChangeSet& set, int bit);
// Every bit of the Z bytes set.
ChangeSet AllChanges();
// Offset of station s's slot.
int32_t SlotOffset(const Table& table, int16_t station);

// This station's read lock: 10140 when it cannot be had (another node holds
// the table) or when HeldLocks has no room (the range is unlocked again).
bool LockOwnSlot(Table& table);
// Releases it; leaves DbStatus alone.
bool UnlockOwnSlot(Table& table);
// Reads the lock byte and mark; when marked, this station's slot.
bool ReadOwnSlot(Table& table, ChangeSet* slot, bool* marked);
bool ClearOwnSlot(Table& table);
// The lock byte, then the slot area (20 attempts): 10330 when either stays
// locked.
bool LockExclusive(Table& table);
// Releases both (both always attempted): 10340 when either fails.
bool UnlockExclusive(Table& table);
// ORs the change set into every other station's slot, empties this
// station's and writes the clean mark.
bool PostChanges(Table& table, const ChangeSet& changes);
// Applies a slot of changes: drops the table's cached pages and re-reads
// the headers of the files whose bits are set.
bool ApplyChanges(Table& table, const ChangeSet& slot);
// Unlocks every range in HeldLocks, ignoring the results, and frees it.
void ReleaseHeldLocks(Table& table);

// HeldLocks. Adding fails (false) when the heap has no room for a new
// block; removing an entry that is not there does nothing.
bool AddHeldLock(ShareState& share, const HeldLock& lock);
void RemoveHeldLock(ShareState& share, const HeldLock& lock);
int HeldLockCount(const ShareState& share);
void FreeHeldLocks(ShareState& share);

}  // namespace db
