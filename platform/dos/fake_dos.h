// FaultyDos: DOS services for tests that forward to other services (the
// Linux ones by default) and make chosen calls fail with a chosen DOS error,
// counting the calls of each kind.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/dos/dos_wrapper.h"

namespace platform {

enum class DosOp {
  kCreate,
  kOpen,
  kClose,
  kRead,
  kWrite,
  kSeek,
  kDelete,
  kGetAttributes,
  kSetAttributes,
  kDuplicate,
  kLockRegion,
  kUnlockRegion,
  kCurrentDirectory,
  kMachineName,
  kAny,  // in a fault: a call of any kind
};
constexpr size_t kDosOpCount = static_cast<size_t>(DosOp::kAny);

struct DosFault {
  DosOp op = DosOp::kAny;
  // Only calls on a name containing this (any case); for handle calls, the
  // name the handle was opened or created with. Empty: every call.
  std::string nameContains;
  int nth = 1;     // the first matching call that fails (1 = the next one)
  int times = 1;   // how many matching calls fail from there; -1: all of them
  DosError error = kDosGeneralFailure;
  // The extended information reported for it; class 0 means the usual one
  // for `error`.
  ExtendedError extended;
};

class FaultyDos : public DosWrapper {
 public:
  explicit FaultyDos(DosServices* base = nullptr);  // nullptr: the Linux services

  // Adds a fault; matching calls are counted from now on.
  void AddFault(const DosFault& fault);
  // The n-th call from now (of any kind) fails with `error`.
  void FailNthCall(int nth, DosError error) { AddFault({DosOp::kAny, "", nth, 1, error, {}}); }
  // The n-th call of kind `op` from now fails, and `times` calls from there.
  void FailNth(DosOp op, int nth, DosError error, int times = 1) {
    AddFault({op, "", nth, times, error, {}});
  }
  void ClearFaults() { faults_.clear(); }

  int Calls(DosOp op) const;  // kAny: all calls
  // Counts, besides, the calls on names containing `nameContains` (any case;
  // for handle calls the name the handle was opened with).
  void WatchName(const std::string& nameContains) { watched_ = nameContains; }
  int WatchedCalls(DosOp op) const { return watchedCounts_[static_cast<size_t>(op)]; }
  void ResetCounts();

  // What Version and ShareInstalled report (forwarded until set).
  void SetVersion(DosVersion v) { version_ = v; hasVersion_ = true; }
  void SetShareInstalled(bool installed) { share_ = installed ? 1 : 0; }

  DosError Create(const std::string& name, uint16_t attributes, DosHandle* handle) override;
  DosError Open(const std::string& name, uint8_t mode, DosHandle* handle) override;
  DosError Close(DosHandle handle) override;
  DosError Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) override;
  DosError Write(DosHandle handle, const void* buffer, uint16_t count,
                 uint16_t* written) override;
  DosError Seek(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) override;
  DosError Delete(const std::string& name) override;
  DosError GetAttributes(const std::string& name, uint16_t* attributes) override;
  DosError SetAttributes(const std::string& name, uint16_t attributes) override;
  DosError Duplicate(DosHandle handle, DosHandle* duplicate) override;
  DosError LockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosError UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) override;
  DosError CurrentDirectory(std::string* directory) override;
  DosVersion Version() override;
  bool ShareInstalled() override;
  DosError MachineName(std::string* name) override;
  ExtendedError GetExtendedError() override { return last_; }
  void SetCriticalErrorHandler(CriticalErrorHandler handler) override;

 private:
  struct ActiveFault {
    DosFault fault;
    int seen = 0;
  };
  // Counts the call; returns the injected error (already recorded) or 0.
  DosError Inject(DosOp op, const std::string& name);
  DosError Forwarded(DosError e) override;
  std::string NameOf(DosHandle handle) const;
  void Remember(DosHandle handle, const std::string& name);

  std::vector<ActiveFault> faults_;
  std::array<int, kDosOpCount> counts_{};
  std::string watched_;
  std::array<int, kDosOpCount> watchedCounts_{};
  std::vector<std::pair<DosHandle, std::string>> names_;  // open handle -> name
  ExtendedError last_;
  CriticalErrorHandler critical_;
  DosVersion version_;
  bool hasVersion_ = false;
  int share_ = -1;  // -1: forwarded
};

}  // namespace platform
