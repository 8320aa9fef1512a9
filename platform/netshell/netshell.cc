/*
 * Chooses who answers the network-shell calls: an installed shell first, then one built from the
 * environment's station number, then one that reports no service. The station number is parsed
 * once and kept, and it feeds both the choice in Net() and the station replies. Record calls on
 * the station shell go on to the DOS region locks, so the two kinds of lock exclude each other.
 */
#include "platform/netshell/netshell.h"

#include <cstdlib>

#include "platform/dos/bytes.h"

namespace platform {

bool NoNetShell::ConnectionNumber(uint8_t* number) {
  *number = 0;
  return false;
}

uint8_t NoNetShell::FileServerInformation(uint8_t (&)[kServerInfoReplyBytes]) {
  return kNetNoService;
}

uint8_t NoNetShell::LogPhysicalRecord(DosHandle, uint32_t, uint32_t) { return kNetNoService; }

uint8_t NoNetShell::ClearPhysicalRecord(DosHandle, uint32_t, uint32_t) { return kNetNoService; }

bool NoNetShell::SetShareableAttribute(const std::string&) { return false; }

void NoNetShell::SetErrorMode(uint8_t) {}

bool NoNetShell::Int38Station(uint16_t* word) {
  *word = 0;
  return false;
}

bool NoNetShell::Int7FStation(uint8_t* al) {
  *al = 0;
  return false;
}

bool StationShell::ConnectionNumber(uint8_t* number) {
  *number = station_;
  return true;
}

uint8_t StationShell::FileServerInformation(uint8_t (&reply)[kServerInfoReplyBytes]) {
  PutU16BigEndian(reply + kServerInfoMaxConnectionsOffset, kStationShellConnections);
  return kNetOk;
}

uint8_t StationShell::LogPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) {
  // Every DOS error becomes the one failure code, so a caller cannot tell a range held elsewhere
  // from another error.
  return Dos().LockRegion(handle, offset, length) == kDosOk ? kNetOk : kNetRecordFailed;
}

uint8_t StationShell::ClearPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) {
  return Dos().UnlockRegion(handle, offset, length) == kDosOk ? kNetOk : kNetRecordFailed;
}

// Linux files have no shareable attribute: every open may share them.
bool StationShell::SetShareableAttribute(const std::string&) { return true; }

// There are no shell error prompts to switch off.
void StationShell::SetErrorMode(uint8_t) {}

// Both services number stations from 0; the callers add 1.
bool StationShell::Int38Station(uint16_t* word) {
  *word = static_cast<uint16_t>(station_ - 1);
  return true;
}

bool StationShell::Int7FStation(uint8_t* al) {
  *al = static_cast<uint8_t>(station_ - 1);
  return true;
}

StationSetting ParseStationSetting(const char* value) {
  StationSetting setting;
  if (value == nullptr) return setting;
  // Marked before the digits are checked, so junk gives set with station 0, distinct from an unset
  // variable.
  setting.set = true;
  setting.value = value;
  unsigned number = 0;
  for (char c : setting.value) {
    if (c < '0' || c > '9') return setting;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps the number at 250 or less before the next multiplication:
    // 4294967303, which would wrap to 7 in 32 bits, stops at 429.
    if (number > kLastStation) return setting;  // also stops an overflow
  }
  // An empty value skips the loop and "0" passes it; both leave here with station 0.
  if (setting.value.empty() || number < kFirstStation) return setting;
  setting.station = static_cast<uint8_t>(number);
  return setting;
}

const StationSetting& StationSettingFromEnvironment() {
  static const StationSetting setting = ParseStationSetting(std::getenv(kStationSetting));
  return setting;
}

namespace {

NetShell*& Installed() {
  static NetShell* shell = nullptr;
  return shell;
}

}  // namespace

NetShell& Net() {
  static NoNetShell none;
  // Built on the first call even with station 0; the Usable() test below keeps that one from being
  // handed out.
  static StationShell own(StationSettingFromEnvironment().station);
  if (NetShell* shell = Installed()) return *shell;
  if (StationSettingFromEnvironment().Usable()) return own;
  return none;
}

NetShell* SetNet(NetShell* shell) {
  NetShell* previous = Installed();
  Installed() = shell;
  return previous;
}

}  // namespace platform
