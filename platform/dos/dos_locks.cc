// Record locks.
//
// Locks are fcntl open-file-description locks (F_OFD_SETLK), never waiting.
// POSIX process locks (F_SETLK) belong to the process, so two opens of one
// file in this process would not exclude each other, and closing any
// descriptor of a file drops every lock the process holds on it. OFD locks
// belong to the open file, as DOS locks do, and avoid both traps.
//
// Some file systems (CIFS among them) refuse OFD locks with EINVAL. There the
// process locks are used with their traps handled: conflicts between this
// process's own open files are found in an in-process registry, and a
// descriptor of a file on which this process still holds locks is not closed
// until the last of those locks goes (its close is deferred).
#include "platform/dos/dos_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "platform/dos/dos_linux.h"
#include "platform/dos/file_requests.h"

namespace platform {

namespace {

using InodeKey = std::pair<dev_t, ino_t>;

struct HeldRange {
  const LockedFile* owner;
  LockRange range;
};

struct InodeLocks {
  std::vector<HeldRange> held;    // process locks of this process's open files
  std::vector<int> deferredFds;   // closes waiting for `held` to empty
};

// Process-lock fallback state. Owned by this file; single-threaded use.
struct FallbackState {
  bool forced = false;
  std::set<dev_t> refusingDevices;  // file systems that refused OFD locks
  std::map<InodeKey, InodeLocks> inodes;
};

FallbackState& Fallback() {
  static FallbackState state;
  return state;
}

bool Overlaps(const LockRange& a, uint64_t offset, uint64_t length) {
  return a.offset < offset + length && offset < a.offset + a.length;
}

struct flock MakeFlock(short type, uint64_t offset, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  return fl;
}

bool UsesProcessLocks(LockedFile& file) {
  FallbackState& fb = Fallback();
  if (fb.forced || fb.refusingDevices.count(file.device) != 0) file.processLocks = true;
  return file.processLocks;
}

// Sets an exclusive lock; a descriptor open for reading only can hold only a
// shared one, which still keeps every other locker and writer out.
// `exclusive` tells which was set.
int SetLock(int fd, int command, uint64_t offset, uint64_t length, bool* exclusive) {
  struct flock fl = MakeFlock(F_WRLCK, offset, length);
  *exclusive = true;
  CountFileRequest(FileRequest::kLockTake);
  if (fcntl(fd, command, &fl) == 0) return 0;
  if (errno != EBADF) return errno;
  *exclusive = false;
  fl = MakeFlock(F_RDLCK, offset, length);
  CountFileRequest(FileRequest::kLockTake);
  return fcntl(fd, command, &fl) == 0 ? 0 : errno;
}

bool InsideOwnExclusiveLock(const LockedFile& file, uint64_t offset, uint64_t length) {
  for (const LockRange& r : file.ranges) {
    if (r.exclusive && offset >= r.offset && offset + length <= r.offset + r.length) return true;
  }
  return false;
}

bool HeldByOtherOpenFile(const LockedFile& file, uint64_t offset, uint64_t length) {
  auto it = Fallback().inodes.find({file.device, file.inode});
  if (it == Fallback().inodes.end()) return false;
  for (const HeldRange& h : it->second.held) {
    if (h.owner != &file && Overlaps(h.range, offset, length)) return true;
  }
  return false;
}

void CloseDeferredIfFree(const InodeKey& key) {
  auto it = Fallback().inodes.find(key);
  if (it == Fallback().inodes.end() || !it->second.held.empty()) return;
  for (int fd : it->second.deferredFds) close(fd);
  Fallback().inodes.erase(it);
}

DosError LockTranslate(int err) {
  return err == EACCES || err == EAGAIN ? kDosLockViolation : TranslateErrno(err);
}

}  // namespace

void ForceProcessLocksForTest(bool force) { Fallback().forced = force; }

DosError LockFileRange(LockedFile& file, uint32_t offset, uint32_t length) {
  if (length == 0) return kDosOk;
  for (const LockRange& r : file.ranges) {
    if (Overlaps(r, offset, length)) return kDosLockViolation;
  }
  bool exclusive = true;
  if (!UsesProcessLocks(file)) {
    int err = SetLock(file.fd, F_OFD_SETLK, offset, length, &exclusive);
    if (err == 0) {
      file.ranges.push_back({offset, length, exclusive});
      return kDosOk;
    }
    if (err != EINVAL) return LockTranslate(err);
    Fallback().refusingDevices.insert(file.device);
    file.processLocks = true;
  }
  if (HeldByOtherOpenFile(file, offset, length)) return kDosLockViolation;
  int err = SetLock(file.fd, F_SETLK, offset, length, &exclusive);
  if (err != 0) return LockTranslate(err);
  file.ranges.push_back({offset, length, exclusive});
  Fallback().inodes[{file.device, file.inode}].held.push_back({&file, {offset, length, exclusive}});
  return kDosOk;
}

DosError UnlockFileRange(LockedFile& file, uint32_t offset, uint32_t length) {
  if (length == 0) return kDosOk;
  auto it = std::find_if(file.ranges.begin(), file.ranges.end(), [&](const LockRange& r) {
    return r.offset == offset && r.length == length;
  });
  if (it == file.ranges.end()) return kDosLockViolation;
  struct flock fl = MakeFlock(F_UNLCK, offset, length);
  CountFileRequest(FileRequest::kLockRelease);
  if (fcntl(file.fd, file.processLocks ? F_SETLK : F_OFD_SETLK, &fl) != 0) {
    return TranslateErrno(errno);
  }
  file.ranges.erase(it);
  if (file.processLocks) {
    InodeKey key{file.device, file.inode};
    auto& held = Fallback().inodes[key].held;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const HeldRange& h) {
                                return h.owner == &file && h.range.offset == offset &&
                                       h.range.length == length;
                              }),
               held.end());
    CloseDeferredIfFree(key);
  }
  return kDosOk;
}

DosError CheckTransferRange(const LockedFile& file, uint64_t offset, uint64_t length) {
  if (length == 0) return kDosOk;
  // Bytes this open file holds exclusively: no other open file, here or in
  // another process, can hold any of them.
  if (InsideOwnExclusiveLock(file, offset, length)) return kDosOk;
  bool process = file.processLocks || Fallback().forced ||
                 Fallback().refusingDevices.count(file.device) != 0;
  if (process && HeldByOtherOpenFile(file, offset, length)) return kDosLockViolation;
  struct flock fl = MakeFlock(F_WRLCK, offset, length);
  int command = process ? F_GETLK : F_OFD_GETLK;
  CountFileRequest(FileRequest::kLockQuery);
  if (fcntl(file.fd, command, &fl) != 0) {
    if (errno != EINVAL || process) return kDosOk;  // nothing to learn: let the transfer try
    fl = MakeFlock(F_WRLCK, offset, length);
    CountFileRequest(FileRequest::kLockQuery);
    if (fcntl(file.fd, F_GETLK, &fl) != 0) return kDosOk;
    if (HeldByOtherOpenFile(file, offset, length)) return kDosLockViolation;
  }
  return fl.l_type == F_UNLCK ? kDosOk : kDosLockViolation;
}

void CloseLockedFile(LockedFile& file) {
  if (file.fd < 0) return;
  InodeKey key{file.device, file.inode};
  auto it = Fallback().inodes.find(key);
  CountFileRequest(FileRequest::kClose);
  if (it == Fallback().inodes.end()) {
    close(file.fd);  // also drops the file's OFD locks
  } else {
    auto& held = it->second.held;
    for (const LockRange& r : file.ranges) {
      struct flock fl = MakeFlock(F_UNLCK, r.offset, r.length);
      CountFileRequest(FileRequest::kLockRelease);
      fcntl(file.fd, F_SETLK, &fl);
    }
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const HeldRange& h) { return h.owner == &file; }),
               held.end());
    it->second.deferredFds.push_back(file.fd);
    CloseDeferredIfFree(key);
  }
  file.ranges.clear();
  file.fd = -1;
}

}  // namespace platform
