// DOS file services (INT 21h) as the program sees them. One interface, a
// Linux implementation (dos_linux.cc) and a fault-injecting wrapper for tests
// (fake_dos.h). Names are DOS names (drive letter, backslashes, any case);
// the Linux side resolves them (dos_names.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos/dos_errors.h"

namespace platform {

using DosHandle = int16_t;

// Open mode byte (AL of 3Dh): access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t kAccessRead = 0x00;
constexpr uint8_t kAccessWrite = 0x01;
constexpr uint8_t kAccessReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;

// File attribute bits (43h).
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrVolume = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;
constexpr uint16_t kAttrShareable = 0x80;

// Seek origin (AL of 42h).
constexpr uint8_t kSeekSet = 0;
constexpr uint8_t kSeekCur = 1;
constexpr uint8_t kSeekEnd = 2;

struct DosVersion {
  uint8_t major = 6;
  uint8_t minor = 22;
};

// Consulted when a call meets an error DOS would raise as a critical error
// (INT 24h): write protect, not ready, read or write fault, general failure.
// Returns true when the handler chose "fail" (the call then returns the
// error); false passes the error on (the call returns it as well, since there
// is no prompt to show on this platform).
using CriticalErrorHandler = std::function<bool(const ExtendedError&)>;

class DosServices {
 public:
  virtual ~DosServices() = default;

  // Every call returns 0 or a DOS error number and records the extended
  // error information of a failure for GetExtendedError().
  virtual DosError Create(const std::string& name, uint16_t attributes, DosHandle* handle) = 0;
  virtual DosError Open(const std::string& name, uint8_t mode, DosHandle* handle) = 0;
  virtual DosError Close(DosHandle handle) = 0;
  // A read of fewer bytes than asked is no error (end of file).
  virtual DosError Read(DosHandle handle, void* buffer, uint16_t count, uint16_t* read) = 0;
  // A write of 0 bytes sets the file's length to the current position.
  virtual DosError Write(DosHandle handle, const void* buffer, uint16_t count,
                         uint16_t* written) = 0;
  virtual DosError Seek(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) = 0;
  virtual DosError Delete(const std::string& name) = 0;
  virtual DosError GetAttributes(const std::string& name, uint16_t* attributes) = 0;
  virtual DosError SetAttributes(const std::string& name, uint16_t attributes) = 0;
  virtual DosError Duplicate(DosHandle handle, DosHandle* duplicate) = 0;
  // Record locking (5Ch): exclusive, never waits; 33 when another open file
  // holds any byte of the range.
  virtual DosError LockRegion(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  virtual DosError UnlockRegion(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  // Current directory of the current drive as a DOS name with drive letter,
  // e.g. "C:\BBS\NODE1" (no trailing backslash except for a root, "C:\").
  virtual DosError CurrentDirectory(std::string* directory) = 0;
  virtual DosVersion Version() = 0;
  virtual bool ShareInstalled() = 0;
  // Machine name (5E00h): up to 15 characters, blank padded; error when none.
  virtual DosError MachineName(std::string* name) = 0;
  // Information about the last failed call (59h).
  virtual ExtendedError GetExtendedError() = 0;
  virtual void SetCriticalErrorHandler(CriticalErrorHandler handler) = 0;
};

// The services in use: the Linux implementation unless a test installed
// another one.
DosServices& Dos();
// Installs `services` (nullptr restores the Linux implementation); returns the
// previous one.
DosServices* SetDos(DosServices* services);

}  // namespace platform
