// DOS error numbers and extended error information (INT 21h/59h), as the
// Linux DOS layer reports them. The mapping from errno lives in dos_linux.cc.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

using DosError = uint16_t;  // 0 = success

constexpr DosError kDosOk = 0;
constexpr DosError kDosInvalidFunction = 1;
constexpr DosError kDosFileNotFound = 2;
constexpr DosError kDosPathNotFound = 3;
constexpr DosError kDosTooManyOpenFiles = 4;
constexpr DosError kDosAccessDenied = 5;
constexpr DosError kDosInvalidHandle = 6;
constexpr DosError kDosInsufficientMemory = 8;
constexpr DosError kDosInvalidAccessCode = 12;
constexpr DosError kDosInvalidData = 13;
constexpr DosError kDosInvalidDrive = 15;
constexpr DosError kDosNoMoreFiles = 18;
constexpr DosError kDosWriteProtect = 19;
constexpr DosError kDosNotReady = 21;
constexpr DosError kDosSeekError = 25;
constexpr DosError kDosWriteFault = 29;
constexpr DosError kDosReadFault = 30;
constexpr DosError kDosGeneralFailure = 31;
constexpr DosError kDosSharingViolation = 32;
constexpr DosError kDosLockViolation = 33;
constexpr DosError kDosDiskFull = 39;
constexpr DosError kDosNetworkBusy = 54;
constexpr DosError kDosFileExists = 80;

// Error classes (BH of function 59h).
constexpr uint8_t kClassOutOfResource = 1;
constexpr uint8_t kClassTemporary = 2;
constexpr uint8_t kClassAuthorization = 3;
constexpr uint8_t kClassInternal = 4;
constexpr uint8_t kClassHardware = 5;
constexpr uint8_t kClassSystem = 6;
constexpr uint8_t kClassApplication = 7;
constexpr uint8_t kClassNotFound = 8;
constexpr uint8_t kClassBadFormat = 9;
constexpr uint8_t kClassLocked = 10;
constexpr uint8_t kClassMedia = 11;
constexpr uint8_t kClassAlreadyExists = 12;
constexpr uint8_t kClassUnknown = 13;

// Suggested actions (BL of function 59h).
constexpr uint8_t kActionRetry = 1;
constexpr uint8_t kActionDelayRetry = 2;
constexpr uint8_t kActionUser = 3;  // re-enter input / ask the user
constexpr uint8_t kActionAbortCleanup = 4;
constexpr uint8_t kActionAbortNow = 5;
constexpr uint8_t kActionIgnore = 6;
constexpr uint8_t kActionRetryAfterUser = 7;

// Loci (CH of function 59h).
constexpr uint8_t kLocusUnknown = 1;
constexpr uint8_t kLocusBlockDevice = 2;
constexpr uint8_t kLocusNetwork = 3;
constexpr uint8_t kLocusSerialDevice = 4;
constexpr uint8_t kLocusMemory = 5;

struct ExtendedError {
  DosError code = 0;
  uint8_t errorClass = 0;
  uint8_t action = 0;
  uint8_t locus = 0;
};

// The extended information DOS gives for an error number.
ExtendedError ExtendedErrorFor(DosError code);
// A short English name of a DOS error ("file not found"); "" for a number
// without one.
const char* DosErrorName(DosError code);
// "DOS error 5 (access denied)"; the number alone for an error without a
// name.
std::string DosErrorText(DosError code);
// The same with `name` in place of the table's.
std::string DosErrorText(DosError code, const std::string& name);

}  // namespace platform
