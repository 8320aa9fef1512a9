/*
 * Opens, reads and closes files of fixed-size records that several nodes may use at once. Each
 * operation runs as single attempts in a loop, and RetryAfter judges every result, records it as
 * the file's last one and says whether to go again. The open mode, the sharing flag and the
 * attempt counters are program-wide, so InitSharedFiles has to run before the modes and retries
 * follow the DOS in use.
 */
#include "host/shared_file.h"

#include <cstdint>

namespace host {
namespace {

constexpr uint8_t kFirstVersionWithSharing = 3;
constexpr uint8_t kAccessBits = 0x03;
constexpr int kDenyNoneShift = 3;  // index 3-5 -> 0-2 without file sharing

SharedFileState g_shared;

bool ValidIndex(int index) { return index >= 0 && index < kFileModeCount; }

}  // namespace

SharedFileState& SharedFiles() { return g_shared; }
void ResetSharedFilesForTest() { g_shared = SharedFileState{}; }

void InitSharedFiles() {
  g_shared.DosMajorVersion = platform::Dos().Version().major;
  // The version is tested first, so DOS before 3 is not asked about sharing at all.
  g_shared.ShareInstalled =
      g_shared.DosMajorVersion >= kFirstVersionWithSharing && platform::Dos().ShareInstalled();
}

uint8_t SetFileMode(int index) {
  uint8_t previous = g_shared.TypedFileMode;
  if (!ValidIndex(index)) return previous;
  // Index 4 becomes 1, for example, so the mode is 0x02 instead of 0x42.
  if (!g_shared.ShareInstalled && index >= kDenyNoneShift) index -= kDenyNoneShift;
  g_shared.TypedFileMode = kFileModeTable[index];
  return previous;
}

uint8_t TypedFileMode() { return g_shared.TypedFileMode; }

SharedFile::~SharedFile() {
  if (IsOpen()) platform::Dos().Close(handle_);
}

void SharedFile::Init(const std::string& name, uint16_t recordSize) {
  if (IsOpen()) Close();
  name_ = name.substr(0, kSharedFileNameLength);
  recordSize_ = recordSize;
}

// Errors that came from a DOS call are judged by DOS's extended error
// information. Before DOS 3 there is none, and no file sharing either, so
// no error there can be a passing conflict: it fails at once. The
// program's own errors (a record past the end, a file not open) carry the
// advice DOS gives for their number.
bool SharedFile::RetryAfter(platform::DosError error, int* counter) {
  lastError_ = error;
  lastOk_ = error == platform::kDosOk;
  if (lastOk_) return false;
  if (g_shared.DosMajorVersion < kFirstVersionWithSharing) {
    *counter = 0;
    return false;
  }
  platform::ExtendedError info = platform::Dos().GetExtendedError();
  // A different code means DOS is describing some other failure, as with kReadPastEnd, which no
  // DOS call returned.
  if (info.code != error) info = platform::ExtendedErrorFor(error);
  retryAction_ = info.action;
  if (retryAction_ >= platform::kActionUser) {
    *counter = 0;
    return false;
  }
  // From zero, the 100th failure ends the loop; a count of 3 left by an earlier success leaves 97
  // attempts.
  if (++*counter >= kMaxRetries) {
    *counter = 0;
    return false;
  }
  return true;
}

platform::DosError SharedFile::AttemptOpen() {
  platform::DosHandle handle = -1;
  platform::DosError error = platform::Dos().Open(name_, TypedFileMode(), &handle);
  if (error == platform::kDosOk) handle_ = handle;
  return error;
}

bool SharedFile::Open(int modeIndex) {
  if (IsOpen()) Close();
  if (!ValidIndex(modeIndex)) {
    lastOk_ = false;
    lastError_ = platform::kDosInvalidAccessCode;
    return false;
  }
  openMode_ = kFileModeTable[modeIndex];
  if (!g_shared.ShareInstalled && modeIndex >= kDenyNoneShift) openMode_ &= kAccessBits;
  uint8_t saved = g_shared.TypedFileMode;
  // AttemptOpen takes its mode from this program-wide setting, so it is lent for the loop and put
  // back whether or not the open succeeds.
  g_shared.TypedFileMode = openMode_;
  while (RetryAfter(AttemptOpen(), &g_shared.OpenAttempts)) {
  }
  g_shared.TypedFileMode = saved;
  return lastOk_;
}

platform::DosError SharedFile::AttemptRead(uint8_t* buffer, int32_t n) {
  if (!IsOpen()) return platform::kDosInvalidHandle;
  int64_t offset = static_cast<int64_t>(n) * recordSize_;
  // The product is 64-bit because a DOS offset is a signed 32-bit number: record 20000000 of 172
  // bytes would lie at 3440000000, above the limit of 2147483647.
  if (n < 0 || offset > INT32_MAX) return kReadPastEnd;
  platform::DosServices& dos = platform::Dos();
  uint32_t position = 0;
  platform::DosError error =
      dos.Seek(handle_, static_cast<int32_t>(offset), platform::kSeekSet, &position);
  if (error != platform::kDosOk) return error;
  uint16_t got = 0;
  error = dos.Read(handle_, buffer, recordSize_, &got);
  if (error != platform::kDosOk) return error;
  if (got < recordSize_) return kReadPastEnd;
  // The read moved the position past the record, so this goes back to its start. If it fails the
  // whole read fails, though the buffer is already filled.
  return dos.Seek(handle_, static_cast<int32_t>(offset), platform::kSeekSet, &position);
}

bool SharedFile::ReadRecord(uint8_t* buffer, int32_t n) {
  while (RetryAfter(AttemptRead(buffer, n), &g_shared.ReadAttempts)) {
  }
  return lastOk_;
}

void SharedFile::Close() {
  if (!IsOpen()) return;
  // handle_ is kept until the loop ends, because each retry closes the same handle.
  while (RetryAfter(platform::Dos().Close(handle_), &g_shared.CloseAttempts)) {
  }
  handle_ = -1;  // a close that failed for good leaves nothing to close
}

std::string FileErrorText(platform::DosError error) {
  if (error == kReadPastEnd) return platform::DosErrorText(error, "read past the end");
  return platform::DosErrorText(error);
}

}  // namespace host
