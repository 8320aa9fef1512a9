/*
 * Reads one node's record into the buffer, opening and closing the shared file around each read.
 */
#include "host/node_file.h"

namespace host {

NodeFile::NodeFile(const std::string& nodeInfoDir) {
  file_.Init(nodeInfoDir + kNodeInfoFileName, kNodeRecordSize);
}

bool NodeFile::ReadNode(int32_t n) {
  if (!file_.Open(kModeReadOnlyDenyNone)) return false;
  bool ok = file_.ReadRecord(buffer_.data(), n);
  // Closing replaces the file's last result, so the read's is already in ok.
  file_.Close();
  return ok;
}

}  // namespace host
