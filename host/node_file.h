// NODEINFO.DAT in NodeInfoDir as a SharedFile of 172-byte records, with the
// buffer that holds this node's record once it is read.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "host/node_record.h"
#include "host/shared_file.h"

namespace host {

constexpr const char* kNodeInfoFileName = "nodeinfo.dat";

class NodeFile {
 public:
  // Binds NodeInfoDir + "nodeinfo.dat"; opens nothing.
  explicit NodeFile(const std::string& nodeInfoDir);

  // Opens read only, deny none; reads record n; closes. The result is the
  // read's; a failed open fails the read and closes nothing.
  bool ReadNode(int32_t n);

  const uint8_t* Record() const { return buffer_.data(); }
  NodeRecord Decoded() const { return DecodeNodeRecord(buffer_.data()); }
  SharedFile& File() { return file_; }

 private:
  SharedFile file_;
  std::array<uint8_t, kNodeRecordSize> buffer_{};
};

}  // namespace host
