// What the node directory's host files say about the call the door will
// take, read before the first call: a node whose drop file describes a
// local call never uses the line, so a caller on it would see nothing.
#pragma once
#include <string>

namespace launcher {

struct NodeCall {
  bool haveCallInfo = false;
  bool localLine = false;    // CALLINFO.BBS line 28 is "LOCAL"
  bool haveConfig = false;
  int comPort = -1;          // CONFIGWC.BBS's serial port; 0: a local node
  int node = -1;             // CONFIGWC.BBS's node number
};

// Reads CALLINFO.BBS and CONFIGWC.BBS (any letter case) in `nodeDir`; what
// is missing or unreadable stays unknown (the door reports it).
NodeCall ReadNodeCall(const std::string& nodeDir);

// Why the door would not talk to a caller on the line, with what to write
// instead; empty when nothing says so.
std::string LocalCallProblem(const NodeCall& call, const std::string& nodeDir);

}  // namespace launcher
