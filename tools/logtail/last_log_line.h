// The last line of a node's ACTIVITY.LOG, for the sysop's tools to show
// after a call: read from the file's end only, never from a device or FIFO,
// and made safe to print on a terminal. A mark taken before the call tells
// a line the call appended from one an earlier call left.
#pragma once
#include <sys/types.h>

#include <string>

namespace logtail {

constexpr const char* kActivityLog = "ACTIVITY.LOG";

// The last non-empty line of ACTIVITY.LOG (any letter case) in `nodeDir`,
// read from its last 4 KB only; its bytes as code page 437 glyphs in UTF-8
// with control bytes shown as '?'. Empty when there is none or it is not a
// regular file.
std::string LastLogLine(const std::string& nodeDir);

// Where the next line appended to the log will start: its end, or the
// end-of-file mark (1Ah) in its last 128 bytes that an append cuts away.
struct LogMark {
  bool present = false;  // a regular file was there
  dev_t device = 0;
  ino_t inode = 0;
  off_t offset = 0;
};
LogMark MarkLog(const std::string& nodeDir);

// As LastLogLine, of the lines appended after `mark` only (a log made or
// replaced since counts whole); empty when none was.
std::string LineLoggedSince(const std::string& nodeDir, const LogMark& mark);

}  // namespace logtail
