// Extended error information (INT 21h/59h) for each DOS error number the
// Linux layer reports: class, suggested action and locus as DOS gives them.
#include "platform/dos/dos_errors.h"

namespace platform {

namespace {

// One row of the table below. The fields stand in the same order as those of ExtendedError, which
// is filled from them by position.
struct ErrorInfo {
  DosError code;
  uint8_t errorClass;
  uint8_t action;
  uint8_t locus;
};

// Searched from the top by number, so the order of rows does not matter, but a second row for the
// same number would never be reached. Every nonzero number declared in the header has a row; a new
// one without a row gets the fallback of ExtendedErrorFor.
constexpr ErrorInfo kErrorTable[] = {
    {kDosInvalidFunction, kClassApplication, kActionAbortCleanup, kLocusUnknown},
    {kDosFileNotFound, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kDosPathNotFound, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kDosTooManyOpenFiles, kClassOutOfResource, kActionAbortCleanup, kLocusUnknown},
    {kDosAccessDenied, kClassAuthorization, kActionUser, kLocusBlockDevice},
    {kDosInvalidHandle, kClassApplication, kActionAbortCleanup, kLocusUnknown},
    {kDosInsufficientMemory, kClassOutOfResource, kActionAbortCleanup, kLocusMemory},
    {kDosInvalidAccessCode, kClassApplication, kActionAbortCleanup, kLocusUnknown},
    {kDosInvalidData, kClassBadFormat, kActionAbortCleanup, kLocusUnknown},
    {kDosInvalidDrive, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kDosNoMoreFiles, kClassNotFound, kActionUser, kLocusBlockDevice},
    {kDosWriteProtect, kClassMedia, kActionRetryAfterUser, kLocusBlockDevice},
    {kDosNotReady, kClassHardware, kActionRetryAfterUser, kLocusBlockDevice},
    {kDosSeekError, kClassMedia, kActionAbortCleanup, kLocusBlockDevice},
    {kDosWriteFault, kClassHardware, kActionAbortCleanup, kLocusBlockDevice},
    {kDosReadFault, kClassHardware, kActionAbortCleanup, kLocusBlockDevice},
    {kDosGeneralFailure, kClassUnknown, kActionAbortCleanup, kLocusUnknown},
    {kDosSharingViolation, kClassLocked, kActionDelayRetry, kLocusBlockDevice},
    {kDosLockViolation, kClassLocked, kActionDelayRetry, kLocusBlockDevice},
    {kDosDiskFull, kClassOutOfResource, kActionAbortCleanup, kLocusBlockDevice},
    {kDosNetworkBusy, kClassTemporary, kActionDelayRetry, kLocusNetwork},
    {kDosFileExists, kClassAlreadyExists, kActionUser, kLocusBlockDevice},
};

}  // namespace

// Success gives an all-zero record. A lock violation, 33, finds its row and gives class 10, action
// 2 (delay, then retry) and locus 2.
ExtendedError ExtendedErrorFor(DosError code) {
  if (code == kDosOk) return {};
  for (const ErrorInfo& e : kErrorTable) {
    if (e.code == code) return {code, e.errorClass, e.action, e.locus};
  }
  // A number without a row keeps its code but gets the same class, action and locus as a general
  // failure: 13, 4 and 1.
  return {code, kClassUnknown, kActionAbortCleanup, kLocusUnknown};
}

// Covers fewer numbers than the table above. The result is never null, which DosErrorText relies
// on when it turns it into a std::string; the strings are literals, so callers need not free them.
const char* DosErrorName(DosError code) {
  switch (code) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInvalidHandle: return "invalid handle";
    case kDosInsufficientMemory: return "not enough memory";
    case kDosNotReady: return "drive not ready";
    case kDosWriteFault: return "write fault";
    case kDosReadFault: return "read fault";
    case kDosGeneralFailure: return "general failure";
    case kDosSharingViolation: return "sharing violation";
    case kDosLockViolation: return "lock violation";
    case kDosDiskFull: return "disk full";
    case kDosNetworkBusy: return "network busy";
    default: return "";
  }
}

// 54 gives "DOS error 54 (network busy)", while 12 has no name here and gives "DOS error 12".
std::string DosErrorText(DosError code) { return DosErrorText(code, DosErrorName(code)); }

// An empty name drops the brackets along with the space before them.
std::string DosErrorText(DosError code, const std::string& name) {
  return "DOS error " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace platform
