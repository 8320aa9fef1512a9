// The activity log and the fatal exit: the one way failures and choices are
// reported to the sysop. ACTIVITY.LOG lives in the start-up directory; it is
// appended to and never created. Each line is "      * " and the message,
// ended by CR LF, at most 255 characters before the line end.
#pragma once
#include <cstddef>
#include <string>

namespace menu {

constexpr const char* kActivityLogName = "ACTIVITY.LOG";
constexpr const char* kLogLinePrefix = "      * ";
constexpr size_t kLogTextLength = 247;  // 255 less the prefix
constexpr size_t kStartDirLength = 67;

// Exit codes.
constexpr int kExitFatal = 0;
constexpr int kExitCtrlBreak = 255;

// Process-wide state of the menu driver's start-up, owned by this unit.
struct StartDirState {
  std::string StartDir;  // current directory at start-up, ends in a backslash
};
StartDirState& StartDirs();
void ResetStartDirForTest();

// StartDir := the current directory as DOS reports it, with a backslash
// added unless it ends in one or in a colon, cut to 67 characters.
void InitStartDir();
const std::string& StartDir();

// Appends "      * " + text (cut to 247) to StartDir + "ACTIVITY.LOG". A
// missing or refused file drops the line; no failure is reported.
void LogActivity(const std::string& text);

// Ends the program with exit code 0 (the shutdown actions run). The caller
// logs its message first.
[[noreturn]] void FatalExit();

}  // namespace menu
