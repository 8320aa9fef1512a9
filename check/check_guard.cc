/*
 * Turns the calls that could change a file or hold a lock into counted refusals. A refusal sets a
 * flag and a forwarded result clears it, so the extended error matches the latest outcome.
 */
#include "check/check_guard.h"

namespace check {

using platform::DosError;
using platform::DosHandle;

// The base class receives the services in use before SetDos replaces them, so forwarded calls
// reach those and not this object itself.
ReadOnlyDos::ReadOnlyDos() : DosWrapper(&platform::Dos()) { platform::SetDos(this); }

ReadOnlyDos::~ReadOnlyDos() { platform::SetDos(Target()); }

DosError ReadOnlyDos::Refuse() {
  ++refused_;
  lastRefused_ = true;
  return platform::kDosAccessDenied;
}

DosError ReadOnlyDos::Forwarded(DosError error) {
  lastRefused_ = false;
  return error;
}

DosError ReadOnlyDos::Create(const std::string&, uint16_t, DosHandle*) { return Refuse(); }

DosError ReadOnlyDos::Write(DosHandle, const void*, uint16_t, uint16_t* written) {
  *written = 0;
  return Refuse();
}

DosError ReadOnlyDos::Delete(const std::string&) { return Refuse(); }

DosError ReadOnlyDos::SetAttributes(const std::string&, uint16_t) { return Refuse(); }

DosError ReadOnlyDos::LockRegion(DosHandle, uint32_t, uint32_t) { return Refuse(); }

DosError ReadOnlyDos::UnlockRegion(DosHandle, uint32_t, uint32_t) { return Refuse(); }

platform::ExtendedError ReadOnlyDos::GetExtendedError() {
  if (lastRefused_) return platform::ExtendedErrorFor(platform::kDosAccessDenied);
  return DosWrapper::GetExtendedError();
}

}  // namespace check
