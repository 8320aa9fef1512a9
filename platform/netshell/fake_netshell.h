// FakeNetShell: network-shell services a test scripts, recording the calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netshell/netshell.h"

namespace platform {

class FakeNetShell : public NetShell {
 public:
  struct RecordCall {
    bool lock = false;  // log (true) or clear (false)
    DosHandle handle = -1;
    uint32_t offset = 0;
    uint32_t length = 0;
  };

  // What the services answer.
  bool hasConnection = false;
  uint8_t connection = 0;
  uint8_t serverInfoResult = kNetNoService;
  uint16_t maxConnections = 0;  // put big-endian at offset 52 of the reply
  uint8_t lockResult = kNetOk;
  uint8_t clearResult = kNetOk;
  bool shareableOk = true;
  bool hasInt38 = false;
  uint16_t int38Word = 0;
  bool hasInt7F = false;
  uint8_t int7FAl = 0;

  // What was asked.
  std::vector<RecordCall> recordCalls;
  std::vector<std::string> shareableNames;
  std::vector<uint8_t> errorModes;
  int serverInfoCalls = 0;

  bool ConnectionNumber(uint8_t* number) override;
  uint8_t FileServerInformation(uint8_t (&reply)[kServerInfoReplyBytes]) override;
  uint8_t LogPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint8_t ClearPhysicalRecord(DosHandle handle, uint32_t offset, uint32_t length) override;
  bool SetShareableAttribute(const std::string& name) override;
  void SetErrorMode(uint8_t mode) override;
  bool Int38Station(uint16_t* word) override;
  bool Int7FStation(uint8_t* al) override;
};

}  // namespace platform
