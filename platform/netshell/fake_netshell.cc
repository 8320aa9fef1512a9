/*
 * Plays back answers a test has set in the public fields and records some of the requests. The two
 * are independent: a record call set to fail is still logged, while the station queries leave no
 * trace.
 */
#include "platform/netshell/fake_netshell.h"

#include "platform/dos/bytes.h"

namespace platform {

bool FakeNetShell::ConnectionNumber(uint8_t* number) {
  *number = hasConnection ? connection : 0;
  return hasConnection;
}

uint8_t FakeNetShell::FileServerInformation(uint8_t (&reply)[kServerInfoReplyBytes]) {
  ++serverInfoCalls;
  if (serverInfoResult == kNetOk) {
    // Two bytes change, at offsets 52 and 53, and only on success: 250 gives 00h, FAh. The rest
    // keeps what the caller put there.
    PutU16BigEndian(reply + kServerInfoMaxConnectionsOffset, maxConnections);
  }
  return serverInfoResult;
}

uint8_t FakeNetShell::LogPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) {
  // Locks and clears share one list, so their relative order can be checked.
  recordCalls.push_back({true, handle, offset, length});
  return lockResult;
}

uint8_t FakeNetShell::ClearPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) {
  recordCalls.push_back({false, handle, offset, length});
  return clearResult;
}

bool FakeNetShell::SetShareableAttribute(const std::string& name) {
  shareableNames.push_back(name);
  return shareableOk;
}

void FakeNetShell::SetErrorMode(uint8_t mode) { errorModes.push_back(mode); }

bool FakeNetShell::Int38Station(uint16_t* word) {
  *word = hasInt38 ? int38Word : 0;
  return hasInt38;
}

bool FakeNetShell::Int7FStation(uint8_t* al) {
  *al = hasInt7F ? int7FAl : 0;
  return hasInt7F;
}

}  // namespace platform
