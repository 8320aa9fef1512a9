// The activity log and the fatal exit: the one way failures and choices are
// reported to the sysop. ACTIVITY.LOG lives in the start-up directory; it is
// appended to and never created. Each line is "      * " and the message,
// ended by CR LF, at most 255 characters before the line end. A line that
// cannot be appended goes to standard error instead (see standard_error.h).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

// What stands in a log line for a control byte (below 20h, and 7Fh) of
// outside text: a caller's name or a file name must not run terminal
// sequences when the sysop reads the log. Code page 437 bytes 80h-FFh stay.
constexpr char kLogControlSubstitute = '?';
std::string VisibleLogText(std::string_view text);

// Appends "      * " + text (cut to 247, control bytes replaced) to
// StartDir + "ACTIVITY.LOG". The door goes on whatever happens; a line that
// cannot be appended (no log, refused, disk full) is written to standard
// error as "lanthorn: could not log to NAME (DOS error N, why): TEXT".
void LogActivity(const std::string& text);

// Ends the program with exit code 0 (the shutdown actions run). The caller
// logs its message first.
[[noreturn]] void FatalExit();

}  // namespace menu
