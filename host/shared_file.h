// Files the nodes share: the DOS open-mode table with and without file
// sharing, its detection, and SharedFile, a file of fixed-size records
// whose open, read and close are retried while DOS reports a passing
// conflict (sharing or lock violation).
//
// Retry rule, after every attempt, with the counter of the operation kind:
// success stops (counter untouched); a failure that DOS's extended error
// information advises not to retry (suggested action 3 or above) resets the
// counter and fails; otherwise the counter counts up and the attempt is
// made again at once, until it reaches kMaxRetries (reset, fail).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

namespace host {

constexpr int kMaxRetries = 100;
constexpr int kFileModeCount = 6;
constexpr size_t kSharedFileNameLength = 79;

// DOS open-mode bytes: compatibility sharing 0-2, deny none 3-5.
constexpr std::array<uint8_t, kFileModeCount> kFileModeTable = {0x00, 0x02, 0x01,
                                                                0x40, 0x42, 0x41};
constexpr int kModeReadOnly = 0;
constexpr int kModeReadWrite = 1;
constexpr int kModeWriteOnly = 2;
constexpr int kModeReadOnlyDenyNone = 3;
constexpr int kModeReadWriteDenyNone = 4;
constexpr int kModeWriteOnlyDenyNone = 5;

// The error a read of a record at or past the end of the file reports
// (the read came back short although no DOS call failed, so DOS has no
// extended information for it and it is not retried).
constexpr platform::DosError kReadPastEnd = 100;
// "DOS error 5 (access denied)", and "(read past the end)" for that one.
std::string FileErrorText(platform::DosError error);

// Program-wide state of the shared files, owned by this unit.
struct SharedFileState {
  uint8_t DosMajorVersion = 0;
  bool ShareInstalled = false;
  uint8_t TypedFileMode = kFileModeTable[kModeReadWrite];  // mode of typed-file opens
  int OpenAttempts = 0;  // attempt counters, shared by every SharedFile
  int ReadAttempts = 0;
  int CloseAttempts = 0;
};
SharedFileState& SharedFiles();
void ResetSharedFilesForTest();

// Initialisation: DosMajorVersion, and ShareInstalled from DOS 3 on.
void InitSharedFiles();

// The typed-file open mode := FileModeTable[index] (index 3-5 fall back to
// 0-2 without file sharing); returns the mode that was in force. An index
// outside 0 to 5 changes nothing.
uint8_t SetFileMode(int index);
uint8_t TypedFileMode();

class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile();  // closes the file without retries
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Binds the file name (cut to 79 characters) and the record size; opens
  // nothing.
  void Init(const std::string& name, uint16_t recordSize);
  // Opens the existing file with FileModeTable[modeIndex] (read only in
  // compatibility mode, or the access bits only, without file sharing).
  bool Open(int modeIndex);
  // Reads record n (0-based) into `buffer` (record-size bytes) and leaves
  // the file positioned on it. A record at or past the end is an error.
  bool ReadRecord(uint8_t* buffer, int32_t n);
  void Close();

  bool IsOpen() const { return handle_ >= 0; }
  const std::string& Name() const { return name_; }
  uint16_t RecordSize() const { return recordSize_; }
  uint8_t OpenMode() const { return openMode_; }
  bool LastOk() const { return lastOk_; }
  platform::DosError LastError() const { return lastError_; }
  uint8_t RetryAction() const { return retryAction_; }

 private:
  // One attempt's result under the retry rule: true to attempt again.
  bool RetryAfter(platform::DosError error, int* counter);
  platform::DosError AttemptOpen();
  platform::DosError AttemptRead(uint8_t* buffer, int32_t n);

  std::string name_;
  uint16_t recordSize_ = 0;
  platform::DosHandle handle_ = -1;
  uint8_t openMode_ = 0;
  bool lastOk_ = false;
  platform::DosError lastError_ = platform::kDosOk;
  uint8_t retryAction_ = 0;
};

}  // namespace host
