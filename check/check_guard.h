// The DOS services the check runs on: everything passes through to the
// services in use except what could change a file or hold a lock (create,
// write, delete, set attributes, lock and unlock a range), which is refused
// with "access denied" and counted. The check itself makes none of these
// calls; the guard makes sure no code it reuses does either. An open for
// writing passes: it changes nothing by itself and shows whether the door's
// own open mode is granted.
#pragma once
#include <cstdint>

#include "platform/dos/dos_wrapper.h"

namespace check {

class ReadOnlyDos : public platform::DosWrapper {
 public:
  // Installs itself over the services in use; the destructor puts them back.
  ReadOnlyDos();
  ~ReadOnlyDos() override;
  ReadOnlyDos(const ReadOnlyDos&) = delete;
  ReadOnlyDos& operator=(const ReadOnlyDos&) = delete;

  int Refused() const { return refused_; }

  platform::DosError Create(const std::string& name, uint16_t attributes,
                            platform::DosHandle* handle) override;
  platform::DosError Write(platform::DosHandle handle, const void* buffer, uint16_t count,
                           uint16_t* written) override;
  platform::DosError Delete(const std::string& name) override;
  platform::DosError SetAttributes(const std::string& name, uint16_t attributes) override;
  platform::DosError LockRegion(platform::DosHandle handle, uint32_t offset,
                                uint32_t length) override;
  platform::DosError UnlockRegion(platform::DosHandle handle, uint32_t offset,
                                  uint32_t length) override;
  platform::ExtendedError GetExtendedError() override;

 protected:
  // A call passed through: its error (if any) is the inner services' own.
  platform::DosError Forwarded(platform::DosError error) override;

 private:
  // Remembers the refusal as the last error, as DOS would.
  platform::DosError Refuse();

  int refused_ = 0;
  bool lastRefused_ = false;
};

}  // namespace check
