// The network-shell services the lock methods ask for: the NetWare shell
// calls through INT 21h, and the station services behind INT 38h and
// INT 7Fh. On Linux none of them is present: every query answers "no
// service", so a method that needs one cannot log on. Tests install a fake
// (fake_netshell.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace platform {

// AL of the NetWare calls: 0 = success; what the shell gives when it is not
// loaded (the call is unknown to DOS and returns AL unchanged).
constexpr uint8_t kNetOk = 0x00;
constexpr uint8_t kNetNoService = 0xFF;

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

// The services in use: NoNetShell unless a test installed another.
NetShell& Net();
// Installs `shell` (nullptr restores the default); returns the previous one.
NetShell* SetNet(NetShell* shell);

}  // namespace platform
