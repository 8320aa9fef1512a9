// DOS file services over POSIX calls.
#include "platform/dos/dos_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/coherence.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/file_requests.h"
#include "platform/dos/mounts.h"
#include "platform/process/clock.h"

namespace platform {

namespace {

constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kReservedModeBit = 0x08;
constexpr uint8_t kShareShift = 4;
constexpr uint8_t kShareMask = 0x07;
constexpr uint8_t kShareHighest = kShareDenyNone >> kShareShift;
constexpr uint16_t kRememberedAttributes = kAttrHidden | kAttrSystem | kAttrArchive | kAttrShareable;
constexpr size_t kMachineNameLength = 15;
constexpr char kMachineNameEnv[] = "LANTHORN_MACHINE_NAME";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kCreateMode = 0666;

bool IsCriticalError(DosError code) {
  return code == kDosWriteProtect || code == kDosNotReady || code == kDosWriteFault ||
         code == kDosReadFault || code == kDosGeneralFailure;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  CountFileRequest(FileRequest::kLookup);
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat of a resolved name: what resolving it found, when that was a file or
// directory itself (lstat and stat then say the same), else asked again (a
// link is followed). 0 or the errno.
int StatResolved(const std::string& path, const NameEntry& entry, struct stat* st) {
  if (entry.known && !S_ISLNK(entry.st.st_mode)) {
    *st = entry.st;
    return 0;
  }
  CountFileRequest(FileRequest::kLookup);
  return stat(path.c_str(), st) == 0 ? 0 : errno;
}

int CountedOpen(const char* path, int flags, mode_t mode) {
  CountFileRequest(FileRequest::kOpen);
  return open(path, flags, mode);
}

int CountedFstat(int fd, struct stat* st) {
  CountFileRequest(FileRequest::kAttributes);
  return fstat(fd, st);
}

}  // namespace

DosError TranslateErrno(int err) {
  switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY:
    case EXDEV: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case ENOMEM: return kDosInsufficientMemory;
    case EINVAL: return kDosInvalidFunction;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDosDiskFull;
    case EBUSY:
    case ETXTBSY: return kDosSharingViolation;
    case EAGAIN: return kDosLockViolation;
    case EEXIST: return kDosFileExists;
    case ENXIO:
    case ENODEV: return kDosNotReady;
    case ETIMEDOUT:
    case ECONNRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH: return kDosNetworkBusy;
    default: return kDosGeneralFailure;
  }
}

// One open of a file (DOS's system file table entry): every handle
// duplicated from it shares it, its position and its locks. The position is
// kept here, not in the descriptor: transfers go through pread and pwrite,
// so a seek from the start or from the position costs no system call.
struct LinuxDos::OpenFile {
  LockedFile lock;
  CoherentFile coherence;
  std::string path;
  off_t position = 0;
  uint8_t mode = 0;  // the DOS open mode byte, sharing bits remembered
  bool canRead = false;
  bool canWrite = false;
  bool writableDescriptor = false;
  bool transferred = false;  // read, written or measured through this open
  uint64_t parkedAtMs = 0;
};

LinuxDos::LinuxDos() = default;

LinuxDos::~LinuxDos() { Reset(); }

void LinuxDos::Reset() {
  for (auto& h : handles_) {
    if (h && h.use_count() == 1) CloseLockedFile(h->lock);
    h.reset();
  }
  CloseParked();
  extraAttributes_.clear();
  machineNameLoaded_ = false;
  last_ = {};
}

int LinuxDos::OpenHandleCount() const {
  int n = 0;
  for (const auto& h : handles_) n += h ? 1 : 0;
  return n;
}

DosError LinuxDos::Fail(DosError code) {
  last_ = ExtendedErrorFor(code);
  if (IsCriticalError(code) && criticalHandler_) criticalHandler_(last_);
  return code;
}

DosError LinuxDos::FailPath(int err, const std::string& path) {
  if (err == ENOENT && !IsDirectory(ParentOf(path))) return Fail(kDosPathNotFound);
  return Fail(TranslateErrno(err));
}

LinuxDos::OpenFile* LinuxDos::Lookup(DosHandle handle) {
  if (handle < kFirstHandle || handle >= kHandleLimit) return nullptr;
  return handles_[handle].get();
}

DosHandle LinuxDos::FreeHandle() const {
  for (DosHandle h = kFirstHandle; h < kHandleLimit; ++h) {
    if (!handles_[h]) return h;
  }
  return -1;
}

void LinuxDos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  criticalHandler_ = std::move(handler);
}

// A file closed without a byte read or written through it, and holding no
// lock, is kept open for a moment: a program that tries to open a file and
// lock it, and closes it again when the lock is refused, opens the same file
// again at its next attempt. That open takes the kept descriptor when the
// name still leads to the same file (a lookup made by that open says so), in
// place of a new open and close of the file, each a request to a file
// server. Locks are those of the open file, so none comes along.
void LinuxDos::Park(std::shared_ptr<OpenFile> file) {
  CloseParked();
  file->parkedAtMs = SystemClock().MonotonicMs();
  parked_ = std::move(file);
}

void LinuxDos::CloseParked() {
  if (parked_) CloseLockedFile(parked_->lock);
  parked_.reset();
}

bool LinuxDos::CanPark(const OpenFile& file) {
  return !file.transferred && file.lock.ranges.empty() && !file.lock.processLocks;
}

std::shared_ptr<LinuxDos::OpenFile> LinuxDos::TakeParked(const std::string& path,
                                                         const NameEntry& entry,
                                                         bool wantWrite) {
  std::shared_ptr<OpenFile> file = std::move(parked_);
  parked_.reset();
  if (!file) return nullptr;
  const bool same = file->path == path && entry.known && S_ISREG(entry.st.st_mode) &&
                    entry.st.st_dev == file->lock.device && entry.st.st_ino == file->lock.inode &&
                    (!wantWrite || file->writableDescriptor) &&
                    SystemClock().MonotonicMs() - file->parkedAtMs < kParkedMs;
  if (same) return file;
  CloseLockedFile(file->lock);
  return nullptr;
}

DosError LinuxDos::OpenPath(const std::string& path, const NameEntry& entry, bool create,
                            uint8_t mode, DosHandle* handle) {
  DosHandle slot = FreeHandle();
  if (slot < 0) return Fail(kDosTooManyOpenFiles);
  uint8_t access = mode & kAccessMask;
  bool wantRead = access != kAccessWrite;
  bool wantWrite = access != kAccessRead;

  // Only regular files are DOS files: a directory, a FIFO or a device (a
  // name linked to /dev/zero would read for ever) is refused as access
  // denied, before the open and again on what was opened. O_NONBLOCK keeps
  // the open itself from waiting on a FIFO swapped in between; it changes
  // nothing for a regular file.
  struct stat st;
  int err = StatResolved(path, entry, &st);
  if (err == 0) {
    if (!S_ISREG(st.st_mode)) return Fail(kDosAccessDenied);
    if ((wantWrite || create) && (st.st_mode & S_IWUSR) == 0) return Fail(kDosAccessDenied);
  } else if (!create) {
    return FailPath(err, path);
  }
  if (std::shared_ptr<OpenFile> kept = create ? nullptr : TakeParked(path, entry, wantWrite)) {
    kept->position = 0;
    kept->mode = mode;
    kept->canRead = wantRead;
    kept->canWrite = wantWrite;
    handles_[slot] = std::move(kept);
    *handle = slot;
    return kDosOk;
  }
  CloseParked();

  // The descriptor is opened for reading and writing whenever Linux allows
  // it, so that an exclusive lock can be set through any handle; the DOS
  // access mode is enforced here.
  int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT | O_TRUNC : 0);
  int fd;
  do fd = CountedOpen(path.c_str(), flags, kCreateMode);
  while (fd < 0 && errno == EINTR);
  bool writable = fd >= 0;
  if (fd < 0 && !wantWrite && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    do fd = CountedOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return FailPath(errno, path);
  if (CountedFstat(fd, &st) != 0) {
    err = errno;
    close(fd);
    return Fail(TranslateErrno(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(kDosAccessDenied);
  }

  auto file = std::make_shared<OpenFile>();
  file->lock.fd = fd;
  file->lock.device = st.st_dev;
  file->lock.inode = st.st_ino;
  file->coherence.network = IsNetworkDevice(st.st_dev);
  file->path = path;
  file->mode = mode;
  file->canRead = wantRead;
  file->canWrite = wantWrite;
  file->writableDescriptor = writable;
  file->transferred = create;
  handles_[slot] = std::move(file);
  *handle = slot;
  return kDosOk;
}

DosError LinuxDos::Create(const std::string& name, uint16_t attributes, DosHandle* handle) {
  CloseParked();
  if (attributes & (kAttrVolume | kAttrDirectory)) return Fail(kDosAccessDenied);
  std::string path;
  NameEntry entry;
  DosError e = ResolveDosNameToCreate(name, &path, &entry);
  if (e != kDosOk) return Fail(e);
  e = OpenPath(path, entry, true, kAccessReadWrite, handle);
  if (e != kDosOk) return e;
  if (attributes & kAttrReadOnly) {
    struct stat st;
    if (CountedFstat(handles_[*handle]->lock.fd, &st) == 0) {
      CountFileRequest(FileRequest::kChange);
      fchmod(handles_[*handle]->lock.fd, st.st_mode & ~kWriteBits);
    }
  }
  extraAttributes_[path] = (attributes & kRememberedAttributes) | kAttrArchive;
  return kDosOk;
}

DosError LinuxDos::Open(const std::string& name, uint8_t mode, DosHandle* handle) {
  uint8_t access = mode & kAccessMask;
  uint8_t sharing = (mode >> kShareShift) & kShareMask;
  if (access > kAccessReadWrite || sharing > kShareHighest || (mode & kReservedModeBit)) {
    return Fail(kDosInvalidAccessCode);
  }
  std::string path;
  NameEntry entry;
  // A kept descriptor is taken again only on what the disk says now.
  if (parked_) ForgetKeptLookup();
  DosError e = ResolveDosName(name, &path, &entry);
  if (e == kDosOk) e = OpenPath(path, entry, false, mode, handle);
  else e = Fail(e);
  if (e != kDosOk) CloseParked();
  return e;
}

DosError LinuxDos::Close(DosHandle handle) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return Fail(kDosInvalidHandle);
  std::shared_ptr<OpenFile> held = std::move(handles_[handle]);
  if (held.use_count() > 1) {
    // Another handle of this open remains: as DOS does, the close writes the
    // file's data through to the disk (how a "commit" is made).
    CountFileRequest(FileRequest::kChange);
    held->coherence.written = false;
    if (fdatasync(held->lock.fd) != 0 && errno != EINVAL) return Fail(kDosWriteFault);
    return kDosOk;
  }
  if (CanPark(*held)) {
    Park(std::move(held));
    return kDosOk;
  }
  const bool synced = SyncWrites(held->lock.fd, held->coherence);
  CloseLockedFile(held->lock);
  return synced ? kDosOk : Fail(kDosWriteFault);
}

DosError LinuxDos::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) {
  *read = 0;
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return Fail(kDosInvalidHandle);
  if (!file->canRead) return Fail(kDosAccessDenied);
  file->transferred = true;
  off_t position = file->position;
  DosError e = CheckTransferRange(file->lock, static_cast<uint64_t>(position), count);
  if (e != kDosOk) return Fail(e);
  RevalidateAfterLock(file->lock.fd, file->coherence);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    CountFileRequest(FileRequest::kRead);
    ssize_t n = ::pread(file->lock.fd, out + done, count - done,
                        position + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file->position = position + static_cast<off_t>(done);
      return Fail(errno == EIO ? kDosReadFault : TranslateErrno(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  file->position = position + static_cast<off_t>(done);
  *read = static_cast<uint16_t>(done);
  return kDosOk;
}

DosError LinuxDos::Write(DosHandle handle, const void* buffer, uint16_t count,
                         uint16_t* written) {
  *written = 0;
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return Fail(kDosInvalidHandle);
  if (!file->canWrite) return Fail(kDosAccessDenied);
  file->transferred = true;
  off_t position = file->position;
  if (count == 0) {
    // A write of nothing sets the file's length to the current position.
    CountFileRequest(FileRequest::kWrite);
    if (ftruncate(file->lock.fd, position) != 0) return Fail(TranslateErrno(errno));
    NoteWritten(file->coherence);
    return kDosOk;
  }
  DosError e = CheckTransferRange(file->lock, static_cast<uint64_t>(position), count);
  if (e != kDosOk) return Fail(e);
  const auto* in = static_cast<const uint8_t*>(buffer);
  NoteWritten(file->coherence);
  size_t done = 0;
  while (done < count) {
    CountFileRequest(FileRequest::kWrite);
    ssize_t n = ::pwrite(file->lock.fd, in + done, count - done,
                         position + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full disk is no error to DOS: the count written tells it.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      file->position = position + static_cast<off_t>(done);
      *written = static_cast<uint16_t>(done);
      return Fail(errno == EIO ? kDosWriteFault : TranslateErrno(errno));
    }
    done += static_cast<size_t>(n);
  }
  file->position = position + static_cast<off_t>(done);
  *written = static_cast<uint16_t>(done);
  return kDosOk;
}

DosError LinuxDos::Seek(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return Fail(kDosInvalidHandle);
  off_t base;
  off_t target;
  switch (origin) {
    case kSeekSet:
      base = 0;
      target = static_cast<off_t>(static_cast<uint32_t>(offset));  // CX:DX is unsigned here
      break;
    case kSeekCur:
      base = file->position;
      target = offset;
      break;
    case kSeekEnd: {
      file->transferred = true;
      // Only this origin needs the file's length: from the revalidation
      // when one is due, else the file's attributes.
      if (!RevalidateAfterLock(file->lock.fd, file->coherence, &base)) {
        struct stat st;
        if (CountedFstat(file->lock.fd, &st) != 0) return Fail(TranslateErrno(errno));
        base = st.st_size;
      }
      target = offset;
      break;
    }
    default: return Fail(kDosInvalidFunction);
  }
  off_t result = base + target;
  if (result < 0) return Fail(TranslateErrno(EINVAL));  // as lseek refuses it
  file->position = result;
  if (position != nullptr) *position = static_cast<uint32_t>(result);
  return kDosOk;
}

DosError LinuxDos::Delete(const std::string& name) {
  CloseParked();
  std::string path;
  NameEntry entry;
  DosError e = ResolveDosName(name, &path, &entry);
  if (e != kDosOk) return Fail(e);
  // The name itself, not what a link points to: resolving took its lstat.
  struct stat st = entry.st;
  if (!entry.known) {
    CountFileRequest(FileRequest::kLookup);
    if (lstat(path.c_str(), &st) != 0) return FailPath(errno, path);
  }
  if (S_ISDIR(st.st_mode)) return Fail(kDosAccessDenied);
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Fail(kDosAccessDenied);
  CountFileRequest(FileRequest::kChange);
  if (unlink(path.c_str()) != 0) return FailPath(errno, path);
  extraAttributes_.erase(path);
  return kDosOk;
}

DosError LinuxDos::GetAttributes(const std::string& name, uint16_t* attributes) {
  std::string path;
  NameEntry entry;
  DosError e = ResolveDosName(name, &path, &entry);
  if (e != kDosOk) return Fail(e);
  struct stat st;
  if (int err = StatResolved(path, entry, &st); err != 0) return FailPath(err, path);
  // Tested for existence, a file is most often opened next.
  if (entry.known && S_ISREG(entry.st.st_mode)) KeepLookupForNextName(path, entry);
  uint16_t a = 0;
  auto it = extraAttributes_.find(path);
  if (S_ISDIR(st.st_mode)) {
    a = kAttrDirectory;
    if (it != extraAttributes_.end()) a |= it->second & (kAttrHidden | kAttrSystem);
  } else {
    a = it != extraAttributes_.end() ? it->second : kAttrArchive;
    if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  }
  *attributes = a;
  return kDosOk;
}

DosError LinuxDos::SetAttributes(const std::string& name, uint16_t attributes) {
  CloseParked();
  if (attributes & (kAttrVolume | kAttrDirectory)) return Fail(kDosAccessDenied);
  std::string path;
  NameEntry entry;
  DosError e = ResolveDosName(name, &path, &entry);
  if (e != kDosOk) return Fail(e);
  struct stat st;
  if (int err = StatResolved(path, entry, &st); err != 0) return FailPath(err, path);
  if (!S_ISDIR(st.st_mode)) {
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & kAttrReadOnly) ? mode & ~kWriteBits
                    : (mode & S_IWUSR)           ? mode
                                                 : mode | S_IWUSR;
    if (wanted != mode) {
      CountFileRequest(FileRequest::kChange);
      if (chmod(path.c_str(), wanted) != 0) return Fail(TranslateErrno(errno));
    }
  }
  extraAttributes_[path] = attributes & kRememberedAttributes;
  return kDosOk;
}

DosError LinuxDos::Duplicate(DosHandle handle, DosHandle* duplicate) {
  if (Lookup(handle) == nullptr) return Fail(kDosInvalidHandle);
  DosHandle slot = FreeHandle();
  if (slot < 0) return Fail(kDosTooManyOpenFiles);
  handles_[slot] = handles_[handle];
  *duplicate = slot;
  return kDosOk;
}

DosError LinuxDos::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return Fail(kDosInvalidHandle);
  DosError e = LockFileRange(file->lock, offset, length);
  if (e != kDosOk) return Fail(e);
  NoteLockTaken();
  return kDosOk;
}

DosError LinuxDos::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return Fail(kDosInvalidHandle);
  // What this node wrote under the lock reaches the server before the next
  // locker can read it. The lock goes whatever happens.
  bool synced = true;
  for (auto& h : handles_) {
    if (h && !SyncWrites(h->lock.fd, h->coherence)) synced = false;
  }
  DosError e = UnlockFileRange(file->lock, offset, length);
  if (e == kDosOk && !synced) e = kDosWriteFault;
  return e == kDosOk ? kDosOk : Fail(e);
}

DosError LinuxDos::CurrentDirectory(std::string* directory) {
  DosError e = CurrentDosDirectory(directory);
  return e == kDosOk ? kDosOk : Fail(e);
}

DosError LinuxDos::MachineName(std::string* name) {
  if (!machineNameLoaded_) {
    const char* setting = std::getenv(kMachineNameEnv);
    if (setting != nullptr) {
      machineName_ = setting;
    } else {
      char host[256] = {};
      machineName_ = gethostname(host, sizeof host - 1) == 0 ? host : "";
    }
    while (!machineName_.empty() && machineName_.back() == ' ') machineName_.pop_back();
    machineNameLoaded_ = true;
  }
  if (machineName_.empty()) return Fail(kDosInvalidFunction);
  std::string padded = machineName_.substr(0, kMachineNameLength);
  padded.resize(kMachineNameLength, ' ');
  *name = padded;
  return kDosOk;
}

LinuxDos& LinuxDosServices() {
  static LinuxDos services;
  return services;
}

namespace {
DosServices* g_installedDos = nullptr;  // SetDos's choice; null: the Linux services
}  // namespace

DosServices& Dos() { return g_installedDos ? *g_installedDos : LinuxDosServices(); }

DosServices* SetDos(DosServices* services) {
  DosServices* previous = &Dos();
  g_installedDos = services;
  return previous;
}

}  // namespace platform
