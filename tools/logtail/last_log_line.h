// The last line of a node's ACTIVITY.LOG, for the sysop's tools to show
// after a call: read from the file's end only, never from a device or FIFO,
// and made safe to print on a terminal.
#pragma once
#include <string>

namespace logtail {

constexpr const char* kActivityLog = "ACTIVITY.LOG";

// The last non-empty line of ACTIVITY.LOG (any letter case) in `nodeDir`,
// read from its last 4 KB only; its bytes as code page 437 glyphs in UTF-8
// with control bytes shown as '?'. Empty when there is none or it is not a
// regular file.
std::string LastLogLine(const std::string& nodeDir);

}  // namespace logtail
