#include "menu/console_service.h"

#include <string>

#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/status_line.h"
#include "platform/console/node_console.h"
#include "platform/process/standard_error.h"
#include "toolkit/crt.h"

namespace menu {
namespace {

constexpr int32_t kSecondsPerMinute = 60;
constexpr const char* kProgramName = "lanthorn";

void Describe(platform::NodeConsoleInfo* info) {
  if (host::CallerInfoStore().Loaded) info->callerName = host::Callers().Line(host::kCallerNameLine);
  // Without a status line the minutes stay as they came in; otherwise whole minutes count, so 119
  // seconds give 1 and overrun time gives 0.
  if (host::StatusLines().Current != nullptr) {
    int32_t left = host::TimeLeft();
    info->minutesLeft = left > 0 ? left / kSecondsPerMinute : 0;
  }
}

// Under the banner and the stand-by line on the local screen, where it
// shows only until the menu is drawn; and on standard error (the journal of
// a headless node), unless that is the caller's line.
void Warn(const std::string& line) {
  toolkit::ScreenOut("\r\n" + line);
  platform::ReportOnStandardError(std::string(kProgramName) + ": " + line,
                                  platform::Priority::kWarning);
}

}  // namespace

void ServeNodeConsole() {
  platform::StartNodeConsole(host::Config().NodeNumber(), Describe, Warn);
}

}  // namespace menu
