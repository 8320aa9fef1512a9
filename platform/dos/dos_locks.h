// DOS record locking (INT 21h/5Ch) on Linux: exclusive byte-range locks owned
// by an open file, never waiting, seen by other processes.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/dos/dos_errors.h"

namespace platform {

struct LockRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  // False when only a shared lock could be set (a descriptor open for
  // reading only): another reader may then hold the same bytes.
  bool exclusive = true;
};

// The lock state of one open file. Every handle duplicated from one open
// shares it (and its descriptor).
struct LockedFile {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool processLocks = false;      // the process-lock fallback is in use
  std::vector<LockRange> ranges;  // locked through this open file
};

// Locks a range: 33 when any byte of it is locked already, by this open file
// or any other. A range of length 0 locks nothing and succeeds.
DosError LockFileRange(LockedFile& file, uint32_t offset, uint32_t length);
// Unlocks a range locked through this open file: 33 unless it is exactly one
// such range.
DosError UnlockFileRange(LockedFile& file, uint32_t offset, uint32_t length);
// A read or write of [offset, offset + length): 33 when another open file
// holds any byte of it locked. A range inside one this open file holds
// exclusively needs no system call: nobody else can hold any of it.
DosError CheckTransferRange(const LockedFile& file, uint64_t offset, uint64_t length);
// Drops the file's locks and closes its descriptor (see dos_locks.cc for
// when the close has to wait).
void CloseLockedFile(LockedFile& file);

// Tests: use the process-lock fallback for every file from now on (false
// goes back to detecting it per file system).
void ForceProcessLocksForTest(bool force);

}  // namespace platform
