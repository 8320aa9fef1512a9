// FaultyDos: fault injection and call counting over other DOS services.
#include "platform/dos/fake_dos.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "platform/dos/dos_linux.h"

namespace platform {

namespace {

// The codes for which Inject calls the critical error handler. Others, a lock violation for one,
// are only recorded and returned.
bool IsCriticalError(DosError code) {
  return code == kDosWriteProtect || code == kDosNotReady || code == kDosWriteFault ||
         code == kDosReadFault || code == kDosGeneralFailure;
}

// With both strings empty this is false, since the search returns begin, which is then also end.
// Inject tests for an empty filter before calling, so calls that carry no name still match a fault
// without one.
bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          // toupper is undefined for negative values, which a plain char above 127
                          // can be, hence the casts.
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                        });
  return it != haystack.end();
}

}  // namespace

FaultyDos::FaultyDos(DosServices* base) : DosWrapper(base ? base : &LinuxDosServices()) {}

void FaultyDos::AddFault(const DosFault& fault) { faults_.push_back({fault, 0}); }

int FaultyDos::Calls(DosOp op) const {
  // kAny has no slot of its own: the array is exactly kAny long, so using it as an index would
  // read past the end.
  if (op == DosOp::kAny) {
    int total = 0;
    for (int n : counts_) total += n;
    return total;
  }
  return counts_[static_cast<size_t>(op)];
}

// Faults keep their own seen counts, so a reset does not move the call at which one fires.
void FaultyDos::ResetCounts() {
  counts_.fill(0);
  watchedCounts_.fill(0);
}

// One copy stays here for injected errors; the target gets the handler for those it raises itself.
void FaultyDos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  critical_ = handler;
  DosWrapper::SetCriticalErrorHandler(std::move(handler));
}

// Each operation runs this before forwarding; a nonzero result is returned at once and the target
// never sees the call. The call is counted either way.
DosError FaultyDos::Inject(DosOp op, const std::string& name) {
  ++counts_[static_cast<size_t>(op)];
  if (!watched_.empty() && ContainsNoCase(name, watched_)) ++watchedCounts_[static_cast<size_t>(op)];
  const DosFault* hit = nullptr;
  for (ActiveFault& f : faults_) {
    if (f.fault.op != DosOp::kAny && f.fault.op != op) continue;
    if (!f.fault.nameContains.empty() && !ContainsNoCase(name, f.fault.nameContains)) continue;
    int index = ++f.seen;  // every matching fault counts the call
    // With nth 2 and times 3 the matching calls 2, 3 and 4 fail, and call 5 passes because 5 < 2 +
    // 3 is false.
    bool fires = index >= f.fault.nth && (f.fault.times < 0 || index < f.fault.nth + f.fault.times);
    // When several faults fire on one call, the one added first supplies the error.
    if (fires && hit == nullptr) hit = &f.fault;
  }
  if (hit == nullptr) return kDosOk;
  // The code is set from the fault's error afterwards, so the two agree even when the given
  // extended information names another code.
  last_ = hit->extended.errorClass != 0 ? hit->extended : ExtendedErrorFor(hit->error);
  last_.code = hit->error;
  // last_ is complete by now, so a handler that asks for the extended error gets this one. Its
  // answer is not used: the injected error is returned whatever it says.
  if (IsCriticalError(hit->error) && critical_) critical_(last_);
  return hit->error;
}

// The DosWrapper methods pass their results through here, so a real failure replaces the recorded
// error. A success leaves the earlier one in place.
DosError FaultyDos::Forwarded(DosError e) {
  if (e != kDosOk) last_ = Target()->GetExtendedError();
  return e;
}

// An unknown handle gives an empty name, which only faults without a name filter match.
std::string FaultyDos::NameOf(DosHandle handle) const {
  for (const auto& [h, name] : names_) {
    if (h == handle) return name;
  }
  return std::string();
}

// Any older entry for the handle goes first, so a reused handle number does not match faults meant
// for its former file.
void FaultyDos::Remember(DosHandle handle, const std::string& name) {
  names_.erase(std::remove_if(names_.begin(), names_.end(),
                              [&](const auto& entry) { return entry.first == handle; }),
               names_.end());
  names_.push_back({handle, name});
}

DosError FaultyDos::Create(const std::string& name, uint16_t attributes, DosHandle* handle) {
  if (DosError e = Inject(DosOp::kCreate, name)) return e;
  DosError e = DosWrapper::Create(name, attributes, handle);
  if (e == kDosOk) Remember(*handle, name);
  return e;
}

DosError FaultyDos::Open(const std::string& name, uint8_t mode, DosHandle* handle) {
  if (DosError e = Inject(DosOp::kOpen, name)) return e;
  DosError e = DosWrapper::Open(name, mode, handle);
  if (e == kDosOk) Remember(*handle, name);
  return e;
}

DosError FaultyDos::Close(DosHandle handle) {
  // An injected failure leaves the handle open in the target and its name remembered, so a
  // repeated Close still matches by name.
  if (DosError e = Inject(DosOp::kClose, NameOf(handle))) return e;
  DosError e = DosWrapper::Close(handle);
  if (e == kDosOk) {
    names_.erase(std::remove_if(names_.begin(), names_.end(),
                                [&](const auto& entry) { return entry.first == handle; }),
                 names_.end());
  }
  return e;
}

DosError FaultyDos::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) {
  // The target would have set the count, but it is not reached; zero tells the caller that nothing
  // was transferred.
  if (DosError e = Inject(DosOp::kRead, NameOf(handle))) {
    *read = 0;
    return e;
  }
  return DosWrapper::Read(handle, buffer, count, read);
}

DosError FaultyDos::Write(DosHandle handle, const void* buffer, uint16_t count,
                          uint16_t* written) {
  if (DosError e = Inject(DosOp::kWrite, NameOf(handle))) {
    *written = 0;
    return e;
  }
  return DosWrapper::Write(handle, buffer, count, written);
}

DosError FaultyDos::Seek(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) {
  if (DosError e = Inject(DosOp::kSeek, NameOf(handle))) return e;
  return DosWrapper::Seek(handle, offset, origin, position);
}

DosError FaultyDos::Delete(const std::string& name) {
  if (DosError e = Inject(DosOp::kDelete, name)) return e;
  return DosWrapper::Delete(name);
}

DosError FaultyDos::GetAttributes(const std::string& name, uint16_t* attributes) {
  if (DosError e = Inject(DosOp::kGetAttributes, name)) return e;
  return DosWrapper::GetAttributes(name, attributes);
}

DosError FaultyDos::SetAttributes(const std::string& name, uint16_t attributes) {
  if (DosError e = Inject(DosOp::kSetAttributes, name)) return e;
  return DosWrapper::SetAttributes(name, attributes);
}

DosError FaultyDos::Duplicate(DosHandle handle, DosHandle* duplicate) {
  std::string name = NameOf(handle);
  if (DosError e = Inject(DosOp::kDuplicate, name)) return e;
  DosError e = DosWrapper::Duplicate(handle, duplicate);
  // The duplicate takes the original's name, so faults and watches by name follow both handles.
  if (e == kDosOk) Remember(*duplicate, name);
  return e;
}

DosError FaultyDos::LockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  if (DosError e = Inject(DosOp::kLockRegion, NameOf(handle))) return e;
  return DosWrapper::LockRegion(handle, offset, length);
}

DosError FaultyDos::UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) {
  if (DosError e = Inject(DosOp::kUnlockRegion, NameOf(handle))) return e;
  return DosWrapper::UnlockRegion(handle, offset, length);
}

DosError FaultyDos::CurrentDirectory(std::string* directory) {
  // There is no name to pass, so a fault with a name filter never matches this call.
  if (DosError e = Inject(DosOp::kCurrentDirectory, "")) return e;
  return DosWrapper::CurrentDirectory(directory);
}

DosVersion FaultyDos::Version() { return hasVersion_ ? version_ : DosWrapper::Version(); }

bool FaultyDos::ShareInstalled() {
  return share_ < 0 ? DosWrapper::ShareInstalled() : share_ == 1;
}

DosError FaultyDos::MachineName(std::string* name) {
  if (DosError e = Inject(DosOp::kMachineName, "")) return e;
  return DosWrapper::MachineName(name);
}

}  // namespace platform
