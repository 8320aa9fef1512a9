// The DOS file services on Linux: handles, open modes, attributes, record
// locks and extended error information over POSIX calls. errno is turned
// into DOS error numbers here and nowhere else.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_locks.h"
#include "platform/dos/dos_names.h"

namespace platform {

// The DOS error number for an errno value (ENOENT gives 2; callers that know
// the path tell 2 from 3 themselves).
DosError TranslateErrno(int err);

class LinuxDos : public DosServices {
 public:
  static constexpr DosHandle kFirstHandle = 5;  // 0-4 are DOS's standard handles
  static constexpr DosHandle kHandleLimit = 255;
  // How long a file closed unused stays open for its next open.
  static constexpr uint64_t kParkedMs = 500;

  LinuxDos();
  ~LinuxDos() override;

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
  DosVersion Version() override { return DosVersion{}; }
  bool ShareInstalled() override { return true; }
  DosError MachineName(std::string* name) override;
  ExtendedError GetExtendedError() override { return last_; }
  void SetCriticalErrorHandler(CriticalErrorHandler handler) override;

  // Closes every handle, forgets remembered attributes and reads the machine
  // name setting again.
  void Reset();
  int OpenHandleCount() const;

 private:
  struct OpenFile;
  DosError Fail(DosError code);
  DosError FailPath(int err, const std::string& path);
  OpenFile* Lookup(DosHandle handle);
  DosHandle FreeHandle() const;
  DosError OpenPath(const std::string& path, const NameEntry& entry, bool create, uint8_t mode,
                    DosHandle* handle);
  // The open file kept after its close (see dos_linux.cc).
  static bool CanPark(const OpenFile& file);
  void Park(std::shared_ptr<OpenFile> file);
  void CloseParked();
  std::shared_ptr<OpenFile> TakeParked(const std::string& path, const NameEntry& entry,
                                       bool wantWrite);

  std::array<std::shared_ptr<OpenFile>, kHandleLimit> handles_;
  std::shared_ptr<OpenFile> parked_;
  // Attribute bits Linux cannot keep (hidden, system, archive, shareable),
  // remembered per Linux path for this process.
  std::map<std::string, uint16_t> extraAttributes_;
  std::string machineName_;
  bool machineNameLoaded_ = false;
  ExtendedError last_;
  CriticalErrorHandler criticalHandler_;
};

// The process's Linux DOS services (what Dos() returns unless SetDos
// installed another).
LinuxDos& LinuxDosServices();

}  // namespace platform
