// CONFIGWC.BBS: the host's configuration, one fixed record of 11769 bytes in
// the current directory. Only the fields below are read; every other byte is
// kept as it is and ignored. Strings are length-prefixed with room for 67
// characters (68 bytes).
//
//   offset  size  field              meaning
//   ------  ----  -----------------  ----------------------------------------
//      475    68  MenuDir            directory of the menu files
//      543    68  HelpDir            directory of the help files
//      815    68  UserFileDir        directory of the USERFILE database
//      883    68  NodeInfoDir        directory of NODEINFO.DAT
//     4207     1  LockMethod         database lock method, 0 = single-user
//     4208     1  UserFileOpenMode   open mode of the user table (0, 1, 2)
//    11623     1  PageBufferK        page-buffer kilobytes above 19552 bytes
//    11625     1  ComIrq             interrupt line of ports 3 and 4
//    11626     1  ComPortNumber      serial port, 0 = local
//    11627     1  NodeNumber         this node's number
//    11628     1  TextColour         initial text colour, 0 to 15
//    11695     1  ClearBeforeMenu    clear before every listing, 0 = no
//    11696     1  CtsFlow            CTS flow control, 0 = no
//
// Directories are prefixes that end in a backslash (or are empty for the
// current directory); file names are appended to them directly.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

constexpr size_t kConfigRecordSize = 11769;
constexpr size_t kConfigDirLength = 67;

constexpr size_t kMenuDirOffset = 475;
constexpr size_t kHelpDirOffset = 543;
constexpr size_t kUserFileDirOffset = 815;
constexpr size_t kNodeInfoDirOffset = 883;
constexpr size_t kLockMethodOffset = 4207;
constexpr size_t kUserFileOpenModeOffset = 4208;
constexpr size_t kPageBufferKOffset = 11623;
constexpr size_t kComIrqOffset = 11625;
constexpr size_t kComPortNumberOffset = 11626;
constexpr size_t kNodeNumberOffset = 11627;
constexpr size_t kTextColourOffset = 11628;
constexpr size_t kClearBeforeMenuOffset = 11695;
constexpr size_t kCtsFlowOffset = 11696;

// The file's name as the program opens it (current directory).
constexpr const char* kConfigFileName = "Configwc.bbs";

class ConfigRecord {
 public:
  ConfigRecord() = default;  // every byte zero
  // The record from the first kConfigRecordSize bytes at `bytes`.
  static ConfigRecord Decode(const uint8_t* bytes);
  // The file's bytes, kConfigRecordSize of them.
  std::string Encode() const;
  const uint8_t* Bytes() const { return bytes_.data(); }

  std::string MenuDir() const { return Dir(kMenuDirOffset); }
  std::string HelpDir() const { return Dir(kHelpDirOffset); }
  std::string UserFileDir() const { return Dir(kUserFileDirOffset); }
  std::string NodeInfoDir() const { return Dir(kNodeInfoDirOffset); }
  uint8_t LockMethod() const { return bytes_[kLockMethodOffset]; }
  uint8_t UserFileOpenMode() const { return bytes_[kUserFileOpenModeOffset]; }
  uint8_t PageBufferK() const { return bytes_[kPageBufferKOffset]; }
  uint8_t ComIrq() const { return bytes_[kComIrqOffset]; }
  uint8_t ComPortNumber() const { return bytes_[kComPortNumberOffset]; }
  uint8_t NodeNumber() const { return bytes_[kNodeNumberOffset]; }
  uint8_t TextColour() const { return bytes_[kTextColourOffset]; }
  bool ClearBeforeMenu() const { return bytes_[kClearBeforeMenuOffset] != 0; }
  bool CtsFlow() const { return bytes_[kCtsFlowOffset] != 0; }

  // For writers of sample and test files. Directories longer than 67
  // characters are cut.
  void SetMenuDir(const std::string& dir) { SetDir(kMenuDirOffset, dir); }
  void SetHelpDir(const std::string& dir) { SetDir(kHelpDirOffset, dir); }
  void SetUserFileDir(const std::string& dir) { SetDir(kUserFileDirOffset, dir); }
  void SetNodeInfoDir(const std::string& dir) { SetDir(kNodeInfoDirOffset, dir); }
  void SetLockMethod(uint8_t v) { bytes_[kLockMethodOffset] = v; }
  void SetUserFileOpenMode(uint8_t v) { bytes_[kUserFileOpenModeOffset] = v; }
  void SetPageBufferK(uint8_t v) { bytes_[kPageBufferKOffset] = v; }
  void SetComIrq(uint8_t v) { bytes_[kComIrqOffset] = v; }
  void SetComPortNumber(uint8_t v) { bytes_[kComPortNumberOffset] = v; }
  void SetNodeNumber(uint8_t v) { bytes_[kNodeNumberOffset] = v; }
  void SetTextColour(uint8_t v) { bytes_[kTextColourOffset] = v; }
  void SetClearBeforeMenu(bool on) { bytes_[kClearBeforeMenuOffset] = on ? 1 : 0; }
  void SetCtsFlow(bool on) { bytes_[kCtsFlowOffset] = on ? 1 : 0; }

 private:
  std::string Dir(size_t offset) const;
  void SetDir(size_t offset, const std::string& dir);

  std::array<uint8_t, kConfigRecordSize> bytes_{};
};

// The loaded record for the whole run, owned by this unit. The file's bytes
// are read into a block of the program heap.
struct ConfigState {
  bool Loaded = false;
  uint8_t* Block = nullptr;  // kConfigRecordSize bytes of the program heap
  ConfigRecord Record;
};
ConfigState& ConfigStore();

// Loads CONFIGWC.BBS from the current directory in the typed-file open mode
// in force (shared_file.h); success at once when already loaded. A file
// shorter than the record fails; bytes after it are not read. A failure
// leaves nothing allocated.
bool LoadConfigRecord();
// Frees the block and marks the record not loaded.
void ReleaseConfigRecord();
// The loaded record (all zero before loading).
const ConfigRecord& Config();

// Tests: installs `record` as loaded (no heap block), or forgets it.
void SetConfigForTest(const ConfigRecord& record);
void ResetConfigForTest();

}  // namespace host
