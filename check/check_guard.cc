#include "check/check_guard.h"

namespace check {

using platform::DosError;
using platform::DosHandle;

ReadOnlyDos::ReadOnlyDos() : inner_(&platform::Dos()) { platform::SetDos(this); }

ReadOnlyDos::~ReadOnlyDos() { platform::SetDos(inner_); }

DosError ReadOnlyDos::Refuse() {
  ++refused_;
  lastRefused_ = true;
  return platform::kDosAccessDenied;
}

DosError ReadOnlyDos::Passed(DosError error) {
  lastRefused_ = false;
  return error;
}

DosError ReadOnlyDos::Create(const std::string&, uint16_t, DosHandle*) { return Refuse(); }

DosError ReadOnlyDos::Open(const std::string& name, uint8_t mode, DosHandle* handle) {
  // An open for writing changes nothing by itself; it shows whether the
  // door's own open mode is granted.
  return Passed(inner_->Open(name, mode, handle));
}

DosError ReadOnlyDos::Close(DosHandle handle) { return Passed(inner_->Close(handle)); }

DosError ReadOnlyDos::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) {
  return Passed(inner_->Read(handle, buffer, count, read));
}

DosError ReadOnlyDos::Write(DosHandle, const void*, uint16_t, uint16_t* written) {
  *written = 0;
  return Refuse();
}

DosError ReadOnlyDos::Seek(DosHandle handle, int32_t offset, uint8_t origin,
                           uint32_t* position) {
  return Passed(inner_->Seek(handle, offset, origin, position));
}

DosError ReadOnlyDos::Delete(const std::string&) { return Refuse(); }

DosError ReadOnlyDos::GetAttributes(const std::string& name, uint16_t* attributes) {
  return Passed(inner_->GetAttributes(name, attributes));
}

DosError ReadOnlyDos::SetAttributes(const std::string&, uint16_t) { return Refuse(); }

DosError ReadOnlyDos::Duplicate(DosHandle handle, DosHandle* duplicate) {
  return Passed(inner_->Duplicate(handle, duplicate));
}

DosError ReadOnlyDos::LockRegion(DosHandle, uint32_t, uint32_t) { return Refuse(); }

DosError ReadOnlyDos::UnlockRegion(DosHandle, uint32_t, uint32_t) { return Refuse(); }

DosError ReadOnlyDos::CurrentDirectory(std::string* directory) {
  return Passed(inner_->CurrentDirectory(directory));
}

platform::DosVersion ReadOnlyDos::Version() { return inner_->Version(); }

bool ReadOnlyDos::ShareInstalled() { return inner_->ShareInstalled(); }

DosError ReadOnlyDos::MachineName(std::string* name) {
  return Passed(inner_->MachineName(name));
}

platform::ExtendedError ReadOnlyDos::GetExtendedError() {
  if (lastRefused_) return platform::ExtendedErrorFor(platform::kDosAccessDenied);
  return inner_->GetExtendedError();
}

void ReadOnlyDos::SetCriticalErrorHandler(platform::CriticalErrorHandler handler) {
  inner_->SetCriticalErrorHandler(std::move(handler));
}

}  // namespace check
