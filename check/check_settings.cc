// The door's own settings that change no host file: the local screen and
// the node console, as the door would take them at start-up.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "check/check_steps.h"
#include "host/config_record.h"
#include "platform/console/console_dir.h"

namespace check {
namespace {

constexpr const char* kScreenSetting = "LANTHORN_SCREEN";

// Ignores case, so "TTY" and "tty" are the same setting.
bool Is(const char* value, const char* word) { return strcasecmp(value, word) == 0; }

std::string Setting(const char* name, const char* value) {
  return std::string(name) + "=\"" + value + "\"";
}

// Adds no line when the variable is unset or known. A variable set to an empty text is neither, so
// it is warned about.
void CheckScreenSetting(CheckReport& report) {
  const char* value = std::getenv(kScreenSetting);
  if (value == nullptr || Is(value, "tty") || Is(value, "none")) return;
  report.Warn(subject::kScreen, Setting(kScreenSetting, value) +
                                    ": not tty or none, so it counts as unset");
}

// Where the console's socket would go, checked as the door checks it.
void CheckConsoleDirectory(CheckContext& context) {
  CheckReport& report = *context.Report;
  const char* value = std::getenv(platform::kConsoleSwitchSetting);
  // Setting needs a value that is not null, so this branch relies on the console being switched
  // off only when the variable is set.
  if (platform::ConsoleSwitchedOff()) {
    report.Ok(subject::kNodeConsole, Setting(platform::kConsoleSwitchSetting, value) +
                                         ": no node console is served");
    return;
  }
  // Warns but does not return: the console is still served, so its directory is checked as well.
  if (value != nullptr && *value != '\0' && !Is(value, "on"))
    report.Warn(subject::kNodeConsole, Setting(platform::kConsoleSwitchSetting, value) +
                                           ": not off (or on), so the node console is served");
  const std::string name = platform::ConsoleDirectory();
  // The node number comes from the config record, so without one a pattern stands in for the
  // socket's name.
  const std::string socket = context.HaveConfig
                                 ? platform::ConsoleSocketName(host::Config().NodeNumber())
                                 : "node<N>.sock";
  platform::ConsoleDir dir;
  std::string why;
  if (dir.Open(name, platform::ConsoleDirRole::kCheck, &why)) {
    report.Ok(subject::kNodeConsole, "served on " + name + "/" + socket);
    return;
  }
  if (dir.Missing()) {
    // "/tmp/lanthorn-1000" gives "/tmp/". Without a slash, npos + 1 wraps to 0 and parent is
    // empty, which the next test turns away before stat.
    const std::string parent = name.substr(0, name.find_last_of('/') + 1);
    struct stat st;
    if (!parent.empty() && stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      report.Ok(subject::kNodeConsole,
                "served on " + name + "/" + socket + " (the door makes the directory, 0700)");
      return;
    }
    why = "cannot create " + name + ": its parent directory is not there";
  }
  // Reached when the directory is refused or its parent is missing; a WARN, as it does not stop a
  // call.
  report.Warn(subject::kNodeConsole, "the door warns: No node console: " + why +
                                         ". The call goes on without one");
}

}  // namespace

void CheckDoorSettings(CheckContext& context) {
  CheckScreenSetting(*context.Report);
  CheckConsoleDirectory(context);
}

}  // namespace check
