// The network-shell services the lock methods ask for: the NetWare shell
// calls through INT 21h, and the station services behind INT 38h and
// INT 7Fh. Linux has none of them. With LANTHORN_STATION set to a station
// number (1 to 250) a shell of our own answers in their place (StationShell);
// unset or unusable, every query answers "no service", so a method that
// needs one cannot log on. Tests install a fake (fake_netshell.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

namespace platform {

// AL of the NetWare calls: 0 = success; what the shell gives when it is not
// loaded (the call is unknown to DOS and returns AL unchanged).
constexpr uint8_t kNetOk = 0x00;
constexpr uint8_t kNetNoService = 0xFF;
// AL of the physical record calls when the range cannot be locked (another
// open file holds some of it) or was not locked.
constexpr uint8_t kNetRecordFailed = 0xFF;

// Reply of the file server information call (E3h, sub-function 11h): 128
// bytes, the first word its length; the maximum number of connections is a
// big-endian word at offset 52.
constexpr size_t kServerInfoReplyBytes = 128;
constexpr size_t kServerInfoMaxConnectionsOffset = 52;
constexpr uint8_t kServerInfoSubfunction = 0x11;

class NetShell {
 public:
  virtual ~NetShell() = default;

  // INT 21h AH=DCh: the connection number in AL; false when carry is set or
  // there is no shell.
  virtual bool ConnectionNumber(uint8_t* number) = 0;
  // INT 21h AH=E3h, sub-function 11h: fills the reply; returns AL.
  virtual uint8_t FileServerInformation(uint8_t (&reply)[kServerInfoReplyBytes]) = 0;
  // INT 21h AH=BCh, AL=01h (lock at once, no time-out): returns AL.
  virtual uint8_t LogPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  // INT 21h AH=BEh: returns AL.
  virtual uint8_t ClearPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  // INT 21h AX=4301h with CX=0080h: false when carry is set.
  virtual bool SetShareableAttribute(const std::string& name) = 0;
  // INT 21h AH=DDh: the shell's error mode (DL).
  virtual void SetErrorMode(uint8_t mode) = 0;
  // INT 38h AH=04h, BX=FFFFh, ES=0: the word at ES:0010h; false when carry is
  // set, ES stayed 0 or there is no service.
  virtual bool Int38Station(uint16_t* word) = 0;
  // INT 7Fh AH=03h: AL on return; false when there is no service.
  virtual bool Int7FStation(uint8_t* al) = 0;
};

// The shell as found on Linux: none.
class NoNetShell : public NetShell {
 public:
  bool ConnectionNumber(uint8_t* number) override;
  uint8_t FileServerInformation(uint8_t (&reply)[kServerInfoReplyBytes]) override;
  uint8_t LogPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint8_t ClearPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) override;
  bool SetShareableAttribute(const std::string& name) override;
  void SetErrorMode(uint8_t mode) override;
  bool Int38Station(uint16_t* word) override;
  bool Int7FStation(uint8_t* al) override;
};

// The shell of our own: every station query answers `station`, the file
// server has kStationShellConnections connections, the physical record calls
// are DOS record locks (exclusive, never waiting, owned by the open file),
// and the error-mode and shareable-attribute calls succeed without effect.
constexpr uint8_t kFirstStation = 1;
constexpr uint8_t kLastStation = 250;
constexpr uint16_t kStationShellConnections = 250;

class StationShell : public NetShell {
 public:
  explicit StationShell(uint8_t station) : station_(station) {}
  bool ConnectionNumber(uint8_t* number) override;
  uint8_t FileServerInformation(uint8_t (&reply)[kServerInfoReplyBytes]) override;
  uint8_t LogPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint8_t ClearPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) override;
  bool SetShareableAttribute(const std::string& name) override;
  void SetErrorMode(uint8_t mode) override;
  bool Int38Station(uint16_t* word) override;
  bool Int7FStation(uint8_t* al) override;

 private:
  uint8_t station_;
};

// LANTHORN_STATION as read.
constexpr const char* kStationSetting = "LANTHORN_STATION";
struct StationSetting {
  bool set = false;     // the variable is in the environment
  uint8_t station = 0;  // 1 to 250 when the value is one; 0: no shell
  std::string value;    // as given
  bool Usable() const { return station != 0; }
};
// `value` read as a station setting (nullptr: unset). Only decimal digits
// naming 1 to 250 make a station.
StationSetting ParseStationSetting(const char* value);
// The environment's setting, read once.
const StationSetting& StationSettingFromEnvironment();

// The services in use: the one a test installed, else the shell of our own
// when LANTHORN_STATION names a station, else NoNetShell.
NetShell& Net();
// Installs `shell` (nullptr restores the default); returns the previous one.
NetShell* SetNet(NetShell* shell);

}  // namespace platform
