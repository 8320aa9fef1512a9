// CountingDos: the Linux DOS services with a count of every call by kind,
// and of the reads made on one chosen handle (the index file, to count page
// reads).
#pragma once
#include <array>
#include <cstdint>

#include "platform/dos_linux.h"

namespace bench {

// kCount is not a kind of call but the size of the counter array. It must stay last, with new
// kinds added before it, and must not be passed to Calls, where it would index one past the end.
enum class DosCall { kOpen, kClose, kRead, kWrite, kSeek, kLock, kUnlock, kOther, kCount };

// The wrapped services are held by reference and not owned, so they must outlive this object.
class CountingDos : public platform::DosServices {
 public:
  explicit CountingDos(platform::DosServices& base) : base_(base) {}

  int64_t Calls(DosCall call) const { return counts_[static_cast<size_t>(call)]; }
  int64_t AllCalls() const;
  int64_t WatchedReads() const { return watchedReads_; }
  // One handle is watched at a time, and a new choice does not clear the reads counted so far. The
  // match is by handle number, so if that number is given out again after a Close, reads of the
  // new file count too.
  void Watch(platform::DosHandle handle) { watched_ = handle; }
  void ResetCounts();

  platform::DosError Create(const std::string& name, uint16_t attributes,
                            platform::DosHandle* handle) override;
  platform::DosError Open(const std::string& name, uint8_t mode,
                          platform::DosHandle* handle) override;
  platform::DosError Close(platform::DosHandle handle) override;
  platform::DosError Read(platform::DosHandle handle, void* buffer, uint16_t count,
                          uint16_t* read) override;
  platform::DosError Write(platform::DosHandle handle, const void* buffer, uint16_t count,
                           uint16_t* written) override;
  platform::DosError Seek(platform::DosHandle handle, int32_t offset, uint8_t origin,
                          uint32_t* position) override;
  platform::DosError Delete(const std::string& name) override;
  platform::DosError GetAttributes(const std::string& name, uint16_t* attributes) override;
  platform::DosError SetAttributes(const std::string& name, uint16_t attributes) override;
  platform::DosError Duplicate(platform::DosHandle handle, platform::DosHandle* duplicate) override;
  platform::DosError LockRegion(platform::DosHandle handle, uint32_t offset,
                                uint32_t length) override;
  platform::DosError UnlockRegion(platform::DosHandle handle, uint32_t offset,
                                  uint32_t length) override;
  platform::DosError CurrentDirectory(std::string* directory) override;
  // The four services forwarded inline, this one, ShareInstalled, GetExtendedError and
  // SetCriticalErrorHandler, are not counted, so AllCalls leaves them out.
  platform::DosVersion Version() override { return base_.Version(); }
  bool ShareInstalled() override { return base_.ShareInstalled(); }
  platform::DosError MachineName(std::string* name) override;
  platform::ExtendedError GetExtendedError() override { return base_.GetExtendedError(); }
  void SetCriticalErrorHandler(platform::CriticalErrorHandler handler) override {
    base_.SetCriticalErrorHandler(std::move(handler));
  }

 private:
  void Count(DosCall call) { ++counts_[static_cast<size_t>(call)]; }

  platform::DosServices& base_;
  // The braces start the counters at zero; without them the array would hold indeterminate values.
  std::array<int64_t, static_cast<size_t>(DosCall::kCount)> counts_{};
  // Holds -1 until Watch chooses a handle.
  platform::DosHandle watched_ = -1;
  int64_t watchedReads_ = 0;
};

}  // namespace bench
