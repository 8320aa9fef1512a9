// Reads after a lock see what other machines wrote before releasing theirs.
// A network file system's client may keep a file's pages and size from an
// earlier read; once this process has taken a lock, the first read or
// end-of-file seek of each such file drops the pages it kept and asks the
// server for the size and times afresh (which also drops pages the server
// says are old). No lock is taken for it, so no other node can see it.
// The writer's side: a client may answer a write before the server has it
// (GlusterFS's write-behind) while the unlock goes straight through, so the
// writes made to such a file are synced before any lock is released and
// before the file is closed.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace platform {

struct CoherentFile {
  bool network = false;  // on a network file system (mounts.h)
  uint64_t seen = 0;     // the lock count at its last revalidation (none before a lock)
  bool written = false;  // written since its last sync (network files only)
};

// Called for every lock this process takes.
void NoteLockTaken();
// Before a read or an end-of-file seek of descriptor `fd`: true when it
// revalidated the file, its length then in *size (when given).
bool RevalidateAfterLock(int fd, CoherentFile& file, off_t* size = nullptr);
// After a write to the file.
void NoteWritten(CoherentFile& file);
// Before a lock is released or the file closed: syncs a network file written
// since its last sync; false when the sync failed.
bool SyncWrites(int fd, CoherentFile& file);
// Revalidations done by this process (for the tests and the benchmark).
uint64_t RevalidationCount();

}  // namespace platform
