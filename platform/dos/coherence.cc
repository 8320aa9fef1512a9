#include "platform/dos/coherence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/dos/file_requests.h"

namespace platform {
namespace {

std::atomic<uint64_t> g_locksTaken{0};
std::atomic<uint64_t> g_revalidations{0};

}  // namespace

void NoteLockTaken() { g_locksTaken.fetch_add(1, std::memory_order_relaxed); }

bool RevalidateAfterLock(int fd, CoherentFile& file, off_t* size) {
  uint64_t now = g_locksTaken.load(std::memory_order_relaxed);
  if (!file.network || file.seen == now) return false;
  file.seen = now;
  g_revalidations.fetch_add(1, std::memory_order_relaxed);
  // Pages kept from earlier reads go (no request to the server); the forced
  // attribute fetch is one request, and a changed size or time makes the
  // client drop what it still holds of the file.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  struct statx attributes;
  CountFileRequest(FileRequest::kAttributes);
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME,
            &attributes) != 0) {
    return false;
  }
  if (size != nullptr) *size = static_cast<off_t>(attributes.stx_size);
  return true;
}

void NoteWritten(CoherentFile& file) {
  if (file.network) file.written = true;
}

bool SyncWrites(int fd, CoherentFile& file) {
  if (!file.written) return true;
  file.written = false;
  CountFileRequest(FileRequest::kChange);
  return fdatasync(fd) == 0 || errno == EINVAL;
}

uint64_t RevalidationCount() { return g_revalidations.load(std::memory_order_relaxed); }

}  // namespace platform
