/*
 * Adds one to the count of a call's kind, then hands the call to the wrapped services and returns
 * their answer unchanged. Counting comes first, so a call that fails counts like one that
 * succeeds. Reads on the watched handle go into a second total as well as the ordinary one.
 */
#include "bench/counting_dos.h"

namespace bench {

using platform::DosError;
using platform::DosHandle;

// The watched reads are not added here, since each of them is already in the kRead count.
int64_t CountingDos::AllCalls() const {
  int64_t all = 0;
  for (int64_t c : counts_) all += c;
  return all;
}

// The watched handle is kept, so a caller can open files, choose the handle, reset, and then count
// only the work that follows.
void CountingDos::ResetCounts() {
  counts_.fill(0);
  watchedReads_ = 0;
}

DosError CountingDos::Create(const std::string& name, uint16_t attributes, DosHandle* handle) {
  // Creating a file shares the count of opening one, as both give out a handle.
  Count(DosCall::kOpen);
  return base_.Create(name, attributes, handle);
}
DosError CountingDos::Open(const std::string& name, uint8_t mode, DosHandle* handle) {
  Count(DosCall::kOpen);
  return base_.Open(name, mode, handle);
}
DosError CountingDos::Close(DosHandle handle) {
  Count(DosCall::kClose);
  return base_.Close(handle);
}
DosError CountingDos::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) {
  Count(DosCall::kRead);
  // This counts calls, not bytes: a short read adds one, just as a full one does.
  if (handle == watched_) ++watchedReads_;
  return base_.Read(handle, buffer, count, read);
}
DosError CountingDos::Write(DosHandle handle, const void* buffer, uint16_t count,
                            uint16_t* written) {
  Count(DosCall::kWrite);
  return base_.Write(handle, buffer, count, written);
}
DosError CountingDos::Seek(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) {
  Count(DosCall::kSeek);
  return base_.Seek(handle, offset, origin, position);
}
DosError CountingDos::Delete(const std::string& name) {
  Count(DosCall::kOther);
  return base_.Delete(name);
}
DosError CountingDos::GetAttributes(const std::string& name, uint16_t* attributes) {
  Count(DosCall::kOther);
  return base_.GetAttributes(name, attributes);
}
DosError CountingDos::SetAttributes(const std::string& name, uint16_t attributes) {
  Count(DosCall::kOther);
  return base_.SetAttributes(name, attributes);
}
DosError CountingDos::Duplicate(DosHandle handle, DosHandle* duplicate) {
  Count(DosCall::kOther);
  return base_.Duplicate(handle, duplicate);
}
DosError CountingDos::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  Count(DosCall::kLock);
  return base_.LockRegion(handle, offset, length);
}
DosError CountingDos::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  Count(DosCall::kUnlock);
  return base_.UnlockRegion(handle, offset, length);
}
DosError CountingDos::CurrentDirectory(std::string* directory) {
  Count(DosCall::kOther);
  return base_.CurrentDirectory(directory);
}
DosError CountingDos::MachineName(std::string* name) {
  Count(DosCall::kOther);
  return base_.MachineName(name);
}

}  // namespace bench
