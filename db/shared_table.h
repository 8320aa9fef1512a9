// Tables opened for shared use: the table's dialog file serialises opens
// and carries the read and write locks and the change slots (dialog_file.h);
// an unfinished update's journal is replayed by the next opener.
#pragma once
#include <cstdint>
#include <string>

#include "db/table.h"
#include "platform/dos/dos.h"

namespace db {

// One locked range of the dialog file.
struct HeldLock {
  platform::DosHandle Handle = -1;
  int32_t Offset = 0;
  int32_t Length = 0;
};

// HeldLocks lives in heap blocks of 16 entries, newest block first.
constexpr int kHeldLocksPerBlock = 16;
struct HeldLockBlock {
  HeldLock Entries[kHeldLocksPerBlock];
  int Count = 0;
  HeldLockBlock* Next = nullptr;  // the next older block
};

struct ShareState {
  bool RefreshAll = false;     // the last ApplyChanges stopped part-way
  int32_t SlotAreaLength = 0;  // Z x (M + 1)
  int16_t SlotSize = 0;        // Z
  HeldLockBlock* HeldLocks = nullptr;
};

// Opens a table for shared use (file spec as for OpenTableFiles). After a
// failure nothing stays open or locked and a dialog file this call created
// is gone.
bool OpenTable(Table*& table, const std::string& fileSpec);
// OpenTable, then JournalMode on success.
bool OpenTableJournaled(Table*& table, const std::string& fileSpec);
// Releases the table's locks and closes it: 10080 when it is not open.
bool CloseTable(Table*& table);
// Takes this station's read lock on the table and applies the changes
// other nodes have posted. On success the read lock is held (release it
// with UnlockOwnSlot); on failure none is.
bool BeginSharedRead(Table& table);

}  // namespace db
