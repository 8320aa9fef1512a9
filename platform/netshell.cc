/*
 * Reports every network service as absent and keeps the pointer that decides which shell callers
 * reach. Net() falls back on a NoNetShell while that pointer is null, so callers need no null
 * check.
 */
#include "platform/netshell.h"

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

namespace {

NetShell*& Installed() {
  static NetShell* shell = nullptr;
  return shell;
}

}  // namespace

NetShell& Net() {
  static NoNetShell none;
  NetShell* shell = Installed();
  return shell ? *shell : none;
}

NetShell* SetNet(NetShell* shell) {
  // Taken before the overwrite, so the caller can hand it back later to undo the change.
  NetShell* previous = Installed();
  Installed() = shell;
  return previous;
}

}  // namespace platform
