// The DOS services the check runs on: everything passes through to the
// services in use except what could change a file or hold a lock (create,
// write, delete, set attributes, lock and unlock a range), which is refused
// with "access denied" and counted. The check itself makes none of these
// calls; the guard makes sure no code it reuses does either.
#pragma once
#include <cstdint>

#include "platform/dos.h"

namespace check {

class ReadOnlyDos : public platform::DosServices {
 public:
  // Installs itself over the services in use; the destructor puts them back.
  ReadOnlyDos();
  ~ReadOnlyDos() override;
  ReadOnlyDos(const ReadOnlyDos&) = delete;
  ReadOnlyDos& operator=(const ReadOnlyDos&) = delete;

  int Refused() const { return refused_; }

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
  platform::DosError Duplicate(platform::DosHandle handle,
                               platform::DosHandle* duplicate) override;
  platform::DosError LockRegion(platform::DosHandle handle, uint32_t offset,
                                uint32_t length) override;
  platform::DosError UnlockRegion(platform::DosHandle handle, uint32_t offset,
                                  uint32_t length) override;
  platform::DosError CurrentDirectory(std::string* directory) override;
  platform::DosVersion Version() override;
  bool ShareInstalled() override;
  platform::DosError MachineName(std::string* name) override;
  platform::ExtendedError GetExtendedError() override;
  void SetCriticalErrorHandler(platform::CriticalErrorHandler handler) override;

 private:
  // Remembers the refusal as the last error, as DOS would.
  platform::DosError Refuse();
  // A call passed through: its error (if any) is the inner services' own.
  platform::DosError Passed(platform::DosError error);

  platform::DosServices* inner_;
  int refused_ = 0;
  bool lastRefused_ = false;
};

}  // namespace check
